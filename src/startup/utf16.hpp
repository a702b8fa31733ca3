#pragma once

#include <cstddef>
#include <string_view>

namespace schtasks {

// The length of UTF-8 text in UTF-16 code units (a code point above U+FFFF
// takes two).
std::size_t utf16_length(std::string_view text);

}  // namespace schtasks
