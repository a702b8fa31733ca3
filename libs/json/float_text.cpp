#include "json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace json {
namespace {

// Shortest round-trip digits of a finite, non-zero magnitude and the
// decimal exponent of its first digit: value = 0.d1d2d3... x 10^point.
struct Digits {
  std::string digits;
  int point = 0;
};

Digits shortest_digits(double magnitude) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = text.find('e');
  Digits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return out;
}

std::string plain_notation(const Digits& d) {
  const int length = static_cast<int>(d.digits.size());
  if (d.point <= 0) return fmt::format("0.{}{}", std::string(static_cast<std::size_t>(-d.point), '0'), d.digits);
  if (d.point >= length) return d.digits + std::string(static_cast<std::size_t>(d.point - length), '0');
  return fmt::format("{}.{}", d.digits.substr(0, static_cast<std::size_t>(d.point)),
                     d.digits.substr(static_cast<std::size_t>(d.point)));
}

}  // namespace

std::string float_json_text(double value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  const Digits d = shortest_digits(std::fabs(value));
  const int length = static_cast<int>(d.digits.size());
  const int k = d.point - length;  // value = digits x 10^k
  if (k >= 0 && d.point <= 16) return fmt::format("{}{}.0", sign, plain_notation(d));
  if (d.point > -5 && d.point <= 16) return fmt::format("{}{}", sign, plain_notation(d));
  if (length == 1) return fmt::format("{}{}e{}", sign, d.digits, d.point - 1);
  return fmt::format("{}{}.{}e{}", sign, d.digits.substr(0, 1), d.digits.substr(1), d.point - 1);
}

std::string float_message_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  std::string text = plain_notation(shortest_digits(std::fabs(value)));
  if (text.find('.') == std::string::npos) text += ".0";
  return sign + text;
}

}  // namespace json
