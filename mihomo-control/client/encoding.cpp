#include "mihomo-control/client/encoding.hpp"

namespace mihomo {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0f];
}

void form_component(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      percent(out, c);
    }
  }
}

}  // namespace

std::string encode_path_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() * 3);
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c)) {
      out += ch;
    } else {
      percent(out, c);
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    form_component(out, key);
    out += '=';
    form_component(out, value);
  }
  return out;
}

std::string_view strip_leading_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

}  // namespace mihomo
