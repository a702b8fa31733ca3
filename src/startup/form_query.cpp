#include "startup/form_query.hpp"

#include <cctype>

#include <fmt/format.h>

#include "text/hex_digit.hpp"

namespace server {
namespace {

using text::hex_value;

Result<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
      continue;
    }
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 2 >= text.size()) return Error("invalid percent escape");
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return Error("invalid percent escape");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

Result<std::optional<std::string>> form_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    std::size_t eq = pair.find('=');
    QN_TRY(std::string name, form_decode(pair.substr(0, eq)));
    if (name != key) continue;
    if (eq == std::string_view::npos) return std::optional<std::string>(std::string());
    QN_TRY(std::string value, form_decode(pair.substr(eq + 1)));
    return std::optional<std::string>(std::move(value));
  }
  return std::optional<std::string>();
}

}  // namespace server
