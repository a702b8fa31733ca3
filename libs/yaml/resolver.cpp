/*
 * Decides what an unquoted scalar means and whether a string needs quotes to stay one.
 * may_be_special first turns texts away by their first character; plain_value then tries null,
 * boolean, integer and float in that order, and resolve_plain keeps the rest as text. needs_quotes
 * shares these tests, so it follows what the reader would resolve, and adds the wider forms of
 * older YAML.
 */
#include "yaml/resolver.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace yaml {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_null_word(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> bool_word(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool starts_with_sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

// A run of digits with a leading zero (0123, -007): text, never a number.
bool digits_but_not_number(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  if (s.size() < 2 || s[0] != '0') return false;
  for (char c : s.substr(1)) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<std::uint64_t> digits_in_base(std::string_view s, int base) {
  if (s.empty() || starts_with_sign(s)) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  // from_chars stops at the first character that does not fit, so the check of end refuses 12ab
  // instead of reading it as 12; a value past 64 bits comes back as an error in ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

// The magnitude of an integer after its sign: 0x/0o/0b prefix or decimal.
std::optional<std::uint64_t> unsigned_magnitude(std::string_view s) {
  // The size check leaves a bare 0x to the decimal path, which refuses it at the x. 0x1F gives 31,
  // 0o17 gives 15 and 0b101 gives 5.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    int base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    return digits_in_base(s.substr(2), base);
  }
  if (digits_but_not_number(s)) return std::nullopt;
  return digits_in_base(s, 10);
}

std::optional<YamlValue> parse_integer(std::string_view s) {
  bool negative = false;
  if (starts_with_sign(s)) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto magnitude = unsigned_magnitude(s);
  if (!magnitude) return std::nullopt;
  if (!negative) return YamlValue(*magnitude);
  // 2^63, the magnitude of the lowest int64, is one above the highest int64, so it cannot be
  // negated as an int64 and gets a case of its own. -9223372036854775809 lies beyond it and is
  // left to parse_float.
  constexpr auto kMinMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
  if (*magnitude > kMinMagnitude) return std::nullopt;
  if (*magnitude == kMinMagnitude) return YamlValue(std::numeric_limits<std::int64_t>::min());
  return YamlValue(-std::int64_t(*magnitude));
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool float_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // A lone dot or sign has no digits and is refused, while 1. and .5 pass.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_float(std::string_view s) {
  std::string_view unsigned_part = s;
  bool negative = false;
  if (starts_with_sign(s)) {
    negative = s[0] == '-';
    unsigned_part = s.substr(1);
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // from_chars would also take words such as nan without a dot, so the syntax is checked first.
  // 0123 must be refused here as well, since plain_value comes here after parse_integer has
  // refused it; 01.5 passes and reads as 1.5.
  if (!float_syntax(s) || digits_but_not_number(s)) return std::nullopt;
  double out = 0;
  const char* last = unsigned_part.data() + unsigned_part.size();
  // from_chars accepts no leading plus, so it reads the part after the sign, and the sign is
  // applied at the end.
  auto [end, ec] = std::from_chars(unsigned_part.data(), last, out);
  if (ec == std::errc::result_out_of_range) {
    // Underflow still reads as the nearest value (a subnormal or 0); only
    // overflow makes the text no number.
    long double wide = 0;
    auto [wide_end, wide_ec] = std::from_chars(unsigned_part.data(), last, wide);
    // Overflow and underflow share one error code, so when long double is out of range too, the
    // sign of the exponent tells them apart: 1e-5000 becomes 0.
    bool tiny_exponent =
        unsigned_part.find("e-") != std::string_view::npos || unsigned_part.find("E-") != std::string_view::npos;
    if (wide_ec == std::errc()) {
      out = static_cast<double>(wide);
    } else if (wide_ec == std::errc::result_out_of_range && tiny_exponent) {
      out = 0.0;
    } else {
      return std::nullopt;
    }
  } else if (ec != std::errc() || end != last) {
    return std::nullopt;
  }
  // Refuses a text such as 1e400, which may fit a wider long double but turns infinite as a
  // double; .inf has already returned above.
  if (!std::isfinite(out)) return std::nullopt;
  return negative ? -out : out;
}

// Older YAML: y, yes, on, off and their capitalised forms are booleans too.
bool old_bool_word(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",  "Y",  "yes", "Yes", "YES", "n",   "N",   "no",
                                                "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF"};
  for (auto w : kWords) {
    if (s == w) return true;
  }
  return false;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool digit_or_underscore(char c) { return is_digit(c) || c == '_'; }
bool hex_or_underscore(char c) { return is_digit(c) || c == '_' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool binary_or_underscore(char c) { return c == '0' || c == '1' || c == '_'; }

// Base-60 tails such as :20 or :5 after the leading digits (1:20, 1:20:30.5).
bool sexagesimal(std::string_view s, bool allow_fraction) {
  std::size_t colon = s.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (!is_digit(s[0]) || !all_of(s.substr(0, colon), digit_or_underscore)) return false;
  std::string_view rest = s.substr(colon);
  // Each part after a colon has one or two digits, and two digits must be below 60: 1:20 and 1:5
  // pass, 1:60 fails, and 12:345 fails because the 5 is left over.
  while (!rest.empty() && rest[0] == ':') {
    rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && n < 2 && is_digit(rest[n])) ++n;
    if (n == 0 || (n == 2 && rest[0] > '5')) return false;
    rest.remove_prefix(n);
  }
  if (rest.empty()) return true;
  return allow_fraction && rest[0] == '.' && all_of(rest.substr(1), digit_or_underscore);
}

bool old_number(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  if (s.empty()) return false;
  // A 0b or 0x prefix settles the answer at once. Underscores are allowed, so 0b1_0 needs quotes
  // although resolve_plain keeps it as text.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'b') return all_of(s.substr(2), binary_or_underscore);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') return all_of(s.substr(2), hex_or_underscore);
  if (is_digit(s[0]) && all_of(s, digit_or_underscore)) return true;
  if (sexagesimal(s, true)) return true;
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  // [0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)? or \.[0-9][0-9_]*([eE][-+][0-9]+)?
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos) return false;
  if (dot > 0 && (!is_digit(s[0]) || !all_of(s.substr(0, dot), digit_or_underscore))) return false;
  std::string_view tail = s.substr(dot + 1);
  if (dot == 0 && (tail.empty() || !is_digit(tail[0]))) return false;
  std::size_t e = tail.find_first_of("eE");
  if (e == std::string_view::npos) return all_of(tail, digit_or_underscore);
  std::string_view exponent = tail.substr(e + 1);
  // The exponent must carry a sign here, so 1.2e3 does not match; needs_quotes has already caught
  // it through parse_float.
  return all_of(tail.substr(0, e), digit_or_underscore) && exponent.size() >= 2 &&
         (exponent[0] == '+' || exponent[0] == '-') && all_of(exponent.substr(1), [](char c) { return is_digit(c); });
}

// Only texts starting like this can read as anything but a string.
bool may_be_special(std::string_view s) {
  // An empty text reads as null. The cases below must cover the first character of every form that
  // plain_value and needs_quotes test for; a form left out would be read as text and reported as
  // needing no quotes.
  if (s.empty()) return true;
  switch (s[0]) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '+':
    case '-':
    case '.':
    case '~':
    case '<':
    case '=':
    case 'n':
    case 'N':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'y':
    case 'Y':
    case 'o':
    case 'O':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<YamlValue> plain_value(std::string_view text) {
  if (!may_be_special(text)) return std::nullopt;
  if (is_null_word(text)) return YamlValue();
  if (auto b = bool_word(text)) return YamlValue(*b);
  // Integer comes before float, as parse_float would accept 12 too. An integer too large, such as
  // 18446744073709551616, falls through and becomes a float.
  if (auto i = parse_integer(text)) return i;
  if (auto f = parse_float(text)) return YamlValue(*f);
  return std::nullopt;
}

YamlValue resolve_plain(std::string_view text) {
  if (auto value = plain_value(text)) return std::move(*value);
  return YamlValue(text);
}

bool needs_quotes(std::string_view text) {
  if (!may_be_special(text)) return false;
  if (is_null_word(text) || bool_word(text) || old_bool_word(text)) return true;
  // resolve_plain keeps both as text, but << is the merge key that apply_merge looks for, and =
  // has a meaning of its own in older YAML.
  if (text == "<<" || text == "=") return true;
  if (digits_but_not_number(text) || parse_integer(text) || parse_float(text)) return true;
  return old_number(text);
}

}  // namespace yaml
