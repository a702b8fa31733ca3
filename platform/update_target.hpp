#pragma once

#include <string_view>

namespace platform {

// The operating-system word of update URLs and release platform keys
// ("windows" on Windows).
std::string_view update_target();

}  // namespace platform
