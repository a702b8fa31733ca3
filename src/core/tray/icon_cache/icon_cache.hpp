#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "record/record.hpp"
#include "runtime/task.hpp"

// The icons folder of the data home: copies of pictures the user picks,
// which the tray takes its custom pictures from, and beside them the cache
// folder of downloaded icons. Every name the front end hands in is kept
// inside its folder.
//
//   QN_CO_TRY(std::string path, co_await icon::download_icon_cache(url, "site.png"));
namespace icon {

inline constexpr std::string_view kInvalidName = "invalid icon cache file name";
// Downloads stop here: a picture for a list entry is never this large.
inline constexpr std::size_t kMaxDownloadBytes = 10 * 1024 * 1024;
inline constexpr std::uint64_t kDownloadTimeoutSeconds = 30;

// The picked picture's record: the base of its file name, the tag of the
// copy it replaces (blank for none) and the tag of the new copy.
struct IconInfo {
  std::string name;
  std::string previous_t;
  std::string current_t;
  bool operator==(const IconInfo&) const = default;
  static const record::Table<IconInfo>& record_table();
};

// The name without surrounding white space; refused when empty, holding a
// slash, a backslash or "..", or not one plain file-name component (".",
// a drive prefix).
Result<std::string> validate_cache_file_name(std::string_view name);

// The folder joined with the name, only when that lies directly in the
// folder. Looks at the path text alone.
Result<std::filesystem::path> ensure_in_icons_dir(const std::filesystem::path& folder, std::string_view file_name);

// The text the markup tests read: after a byte-order mark and leading ASCII
// white space, at most 2048 bytes, as lossy UTF-8 with ASCII lower-cased.
std::string sniff_head(std::string_view bytes);

// Not a web page, and either a whole PNG, ICO or BMP picture or an SVG
// document by its markers.
bool looks_like_image(std::string_view bytes);

// The cached file of `name`, fetched from `url` (http or https) when it is
// not cached yet; a body that is no picture is refused and nothing written.
runtime::Task<Result<std::string>> download_icon_cache(std::string url, std::string name);

// Copies the picture at `path` into the icons folder as
// "{name}-{current_t}.{extension}", then removes the png and ico copies of
// the previous tag; answers the new copy's path.
runtime::Task<Result<std::string>> copy_icon_file(std::string path, IconInfo info);

}  // namespace icon
