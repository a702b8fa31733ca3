#include "json/failure.hpp"

#include <fmt/format.h>

#include "json/float_text.hpp"

namespace json {

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Kind::Signed:
      return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float:
      return fmt::format("floating point `{}`", float_message_text(n.f));
  }
  return {};
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

// Quoted the way the failures of the record readers have always shown texts:
// double quotes, with quotes, backslashes and control characters escaped.
std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string unknown_variant_message(std::string_view found, const std::string_view* expected, std::size_t count) {
  if (count == 0) return fmt::format("unknown variant `{}`, there are no variants", found);
  if (count == 1) return fmt::format("unknown variant `{}`, expected `{}`", found, expected[0]);
  if (count == 2) {
    return fmt::format("unknown variant `{}`, expected `{}` or `{}`", found, expected[0], expected[1]);
  }
  std::string out = fmt::format("unknown variant `{}`, expected one of ", found);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", expected[i]);
  }
  return out;
}

}  // namespace json
