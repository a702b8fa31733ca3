#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The cached icons pages may show, from the data home's "icons" folder:
// /icons/<name> for the pictures the user picked, /icons/cache/<name> for
// the downloaded ones. Both carriers serve them by this one rule.
//
//   if (path.starts_with(app_context::kIconsPrefix))
//     auto icon = app_context::serve_icon(path.substr(app_context::kIconsPrefix.size()));
namespace app_context {

inline constexpr std::string_view kIconsPrefix = "/icons/";
// Below the icons prefix: the folder of downloaded icons.
inline constexpr std::string_view kIconCacheFolder = "cache/";

// Sent with every icon: a picture opened as a document (an SVG with a
// script) runs nothing and reaches nothing with the page's rights.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kIconHeaders{{
    {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"},
    {"X-Content-Type-Options", "nosniff"},
}};

struct ServedIcon {
  std::string_view content_type;
  std::string body;
};

// The icon the percent-encoded rest of a path below kIconsPrefix asks for:
// "<name>" from the icons folder, typed by its picture extension, or
// "cache/<name>" from the cache folder, typed by its bytes (the downloads
// are kept under names taken from their addresses). None when the decoded
// name is not a plain file name (a separator, "..", a leading dot, a control
// character), the picture type is not known, or no such file is there.
std::optional<ServedIcon> serve_icon(std::string_view encoded_rest);

}  // namespace app_context
