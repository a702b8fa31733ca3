#pragma once

#include <string>
#include <string_view>

#include "text/hex_digit.hpp"

namespace text {

// Whether "+" stands for a space, as in a form-encoded query.
enum class PlusIsSpace { No, Yes };

// Every "%XX" with two hex digits as its byte; anything else, a lone "%"
// included, stays as it is.
inline std::string percent_decode(std::string_view text, PlusIsSpace plus = PlusIsSpace::No) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
      continue;
    }
    out += plus == PlusIsSpace::Yes && text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

}  // namespace text
