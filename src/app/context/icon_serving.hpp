#pragma once

#include <optional>
#include <string>
#include <string_view>

// The cached icons pages may show, as /icons/<plain name> from the data
// home's "icons" folder; both carriers serve them by this one rule.
namespace app_context {

inline constexpr std::string_view kIconsPrefix = "/icons/";

struct ServedIcon {
  std::string_view content_type;
  std::string body;
};

// The icon a percent-encoded name asks for; none when the decoded name is
// not a plain file name (a separator, "..", a control character) or no such
// file is in the folder.
std::optional<ServedIcon> serve_icon(std::string_view encoded_name);

}  // namespace app_context
