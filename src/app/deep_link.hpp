#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// Deep links of the client's own schemes that import a subscription as a new
// remote profile.
namespace scheme {

struct ImportRequest {
  std::string url;
  std::optional<std::string> name;
  bool operator==(const ImportRequest&) const = default;
};

// The subscription URL and name of a clash:, tarnwell: or quenor: link with
// a url key; nothing for any other link.
std::optional<ImportRequest> parse_import_link(const boost::urls::url_view& link);

// Downloads the subscription and builds its remote item, the companions
// appended on the way; nothing when that failed (logged and noticed).
runtime::Task<std::optional<PrfItem>> import_remote_profile(std::string url, std::optional<std::string> name);

}  // namespace scheme

namespace resolve {

// The link inside the delivered text: a one-element JSON array is decoded.
Result<std::string> deep_link_text(std::string_view delivered);

// Imports the subscription of a deep link, adds it to the profile list and,
// when the list had no current profile and this one became current, has the
// core load it. Every failure is logged here.
runtime::Task<void> resolve_scheme(std::string param);

}  // namespace resolve
