#pragma once

#include <string_view>

#include "error/result.hpp"

namespace platform::common {

// The name after the "\\.\pipe\" prefix (the prefix in any case): 1 to 256
// letters, digits, '.', '_' and '-', not starting with a dot. Fails with
// kErrorInvalidName for any other name, so a name valid on one platform is
// valid on every one.
Result<std::string_view> pipe_name_rest(std::string_view pipe_name);

// ASCII only, whatever the process locale: both ends must map alike.
char ascii_lower(char c);

}  // namespace platform::common
