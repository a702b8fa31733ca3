#include <algorithm>
#include <array>
#include <cctype>

#include "startup/schtasks.hpp"
#include "startup/utf16.hpp"

namespace schtasks {
namespace {

constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::size_t kComponentLimit = 255;

bool reserved_device(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 4> kNames{"CON", "PRN", "AUX", "NUL"};
  if (std::find(kNames.begin(), kNames.end(), base) != kNames.end()) return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

// A component that means the same without the verbatim prefix.
bool ordinary_component(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  if (utf16_length(component) > kComponentLimit) return false;
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
  }
  if (component.back() == ' ' || component.back() == '.') return false;
  return !reserved_device(component);
}

bool drive_prefix(std::string_view rest) {
  return rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' && rest[2] == '\\';
}

}  // namespace

std::string shorten_verbatim_path(std::string path) {
  if (!path.starts_with(kVerbatim)) return path;
  std::string_view rest = std::string_view(path).substr(kVerbatim.size());
  if (!drive_prefix(rest)) return path;
  std::string_view components = rest.substr(3);
  while (!components.empty()) {
    std::size_t end = components.find('\\');
    if (!ordinary_component(components.substr(0, end))) return path;
    components = end == std::string_view::npos ? std::string_view() : components.substr(end + 1);
  }
  return std::string(rest);
}

}  // namespace schtasks
