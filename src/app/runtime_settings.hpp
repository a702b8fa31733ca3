#pragma once

#include "runtime/runtime.hpp"

namespace app {

// The program's runtime settings: as many workers as the processors the
// process may run on allow (at most four), one when the system cannot say.
runtime::RuntimeOptions runtime_settings();

}  // namespace app
