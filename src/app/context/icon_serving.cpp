#include "app/context/icon_serving.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "text/percent.hpp"
#include "utils/dirs.hpp"

namespace app_context {
namespace {

// A file name and nothing else: no folder, no way up, no control character.
bool plain_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string_view image_type(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
  }};
  for (const auto& [extension, type] : kTypes)
    if (name.ends_with(extension)) return type;
  return "application/octet-stream";
}

}  // namespace

std::optional<ServedIcon> serve_icon(std::string_view encoded_name) {
  const std::string name = text::percent_decode(encoded_name);
  if (!plain_name(name)) return std::nullopt;
  auto folder = dirs::icons_dir();
  if (!folder) return std::nullopt;
  const std::filesystem::path file_path = *folder / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_path, ec)) return std::nullopt;
  std::ifstream file(file_path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string body(std::istreambuf_iterator<char>(file), {});
  return ServedIcon{image_type(name), std::move(body)};
}

}  // namespace app_context
