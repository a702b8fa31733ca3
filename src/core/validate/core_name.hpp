#pragma once

#include <string>

#include "runtime/task.hpp"

namespace validate {

// The core program's name from the latest settings (open draft, else the
// committed record): `clash_core`, or "kestrin-mihomo".
runtime::Task<std::string> current_core_name();

}  // namespace validate
