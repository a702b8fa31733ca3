#pragma once

#include <string_view>

namespace app_context {

// Text: "*" matches any run of characters. Path: "*" stays within one
// "/"-separated part and "**" matches across parts.
enum class GlobMode { Text, Path };

bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode);

}  // namespace app_context
