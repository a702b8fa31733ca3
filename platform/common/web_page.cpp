#include <fmt/format.h>

#include "platform/web_window.hpp"

namespace platform {

std::string app_page_uri(std::string_view scheme, std::string_view app_path) {
  std::string uri = fmt::format("{}://localhost", scheme);
  if (!app_path.starts_with('/')) uri += '/';
  uri += app_path;
  return uri;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace platform
