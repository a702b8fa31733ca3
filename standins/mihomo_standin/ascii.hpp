#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace standin {

// ASCII lower case, for the names the core compares case-insensitively.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

}  // namespace standin
