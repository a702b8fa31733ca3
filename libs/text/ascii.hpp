#pragma once

#include <string>
#include <string_view>

namespace text {

// The text with the ASCII capitals A-Z lowered; every other byte unchanged.
inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace text
