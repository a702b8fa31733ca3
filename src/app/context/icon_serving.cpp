/*
 * Turns the part of a request path below the icons prefix into a picture's bytes and content type.
 * serve_icon strips the optional cache folder, percent-decodes the rest and requires a plain file
 * name before it touches the disk. A picked picture then takes its type from its extension, a
 * downloaded one from its leading bytes, and both go through the same file reader. Each refusal on
 * the way gives an empty optional, so a caller cannot tell a bad name from a missing file.
 */
#include "app/context/icon_serving.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "text/ascii.hpp"
#include "text/percent.hpp"
#include "utils/dirs.hpp"

namespace app_context {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPng = "image/png";
constexpr std::string_view kIco = "image/vnd.microsoft.icon";
constexpr std::string_view kSvg = "image/svg+xml";
constexpr std::string_view kBmp = "image/bmp";
// The markup test reads no further than this, as the download check does.
constexpr std::size_t kHeadBytes = 2048;

// A file name and nothing else: no folder, no way up, nothing hidden, no
// control character.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::optional<std::string_view> type_by_extension(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".png", kPng},         {".ico", kIco},          {".svg", kSvg},        {".bmp", kBmp},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
  };
  const std::string lower = text::lower_ascii(name);
  for (const auto& [extension, type] : kTypes)
    if (lower.ends_with(extension)) return type;
  return std::nullopt;
}

// What a download keeps: a PNG, ICO or BMP picture, or an SVG document.
std::optional<std::string_view> type_by_content(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return kPng;
  // The length is given because the literal begins with a zero byte: read as a C string it would
  // be empty, and every input starts with an empty prefix.
  if (bytes.starts_with(std::string_view("\0\0\1\0", 4))) return kIco;
  if (bytes.starts_with("BM")) return kBmp;
  // A UTF-8 byte order mark and blanks may stand before the markup. If nothing but blanks is left,
  // the substring starts at the end and the empty head matches none of the tests below.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t start = bytes.find_first_not_of(" \t\n\f\r");
  const std::string head =
      text::lower_ascii(bytes.substr(start == std::string_view::npos ? bytes.size() : start, kHeadBytes));
  if (head.starts_with("<svg")) return kSvg;
  if ((head.starts_with("<?xml") || head.starts_with("<!doctype svg")) && head.find("<svg") != std::string::npos)
    return kSvg;
  return std::nullopt;
}

std::optional<std::string> read_regular_file(const fs::path& path) {
  // symlink_status reports a link as a link, not as its target. With ec given, a missing file
  // yields a status that is not regular instead of an exception.
  std::error_code ec;
  // A link could lead out of the folder.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string body(std::istreambuf_iterator<char>(file), {});
  if (file.bad()) return std::nullopt;
  return body;
}

std::optional<ServedIcon> picked_icon(const fs::path& icons, const std::string& name) {
  auto type = type_by_extension(name);
  if (!type) return std::nullopt;
  auto body = read_regular_file(icons / name);
  if (!body) return std::nullopt;
  return ServedIcon{*type, std::move(*body)};
}

std::optional<ServedIcon> downloaded_icon(const fs::path& icons, const std::string& name) {
  // A download still being written is not an icon yet.
  if (name.ends_with(".downloading")) return std::nullopt;
  auto body = read_regular_file(icons / "cache" / name);
  if (!body) return std::nullopt;
  auto type = type_by_content(*body);
  if (!type) return std::nullopt;
  return ServedIcon{*type, std::move(*body)};
}

}  // namespace

std::optional<ServedIcon> serve_icon(std::string_view encoded_rest) {
  const bool cached = encoded_rest.starts_with(kIconCacheFolder);
  if (cached) encoded_rest.remove_prefix(kIconCacheFolder.size());
  // Decoding comes after the folder test and before the name test, so "cache%2Fa.png" becomes
  // "cache/a.png" and is refused for its separator.
  const std::string name = text::percent_decode(encoded_rest);
  if (!plain_name(name)) return std::nullopt;
  auto icons = dirs::icons_dir();
  if (!icons) return std::nullopt;
  return cached ? downloaded_icon(*icons, name) : picked_icon(*icons, name);
}

}  // namespace app_context
