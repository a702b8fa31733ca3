#pragma once

#include <string_view>

namespace platform {

// The running system's family name as one lower-case word ("windows",
// "linux"), as backup names and user agents show it.
std::string_view system_name();

}  // namespace platform
