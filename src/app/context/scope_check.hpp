#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "app/context/command_authority.hpp"

namespace app_context {

// A URL passes when an allow entry {"url": pattern} matches it and no deny
// entry does; other schemes than the patterns name are refused.
Status check_url(const std::vector<const Scope*>& scopes, std::string_view url);

// "$APPDATA" and the other path variables to their directories.
using PathVariables = std::map<std::string, std::string, std::less<>>;

// A path passes when an allow entry (a bare pattern or {"path": pattern})
// matches its lexically normal form and no deny entry does.
Status check_path(const std::vector<const Scope*>& scopes, std::string_view path, const PathVariables& variables);

// The file plugin's open only reads: options that write, create, append or
// truncate are refused.
Status check_open_options(const boost::json::value& options);

}  // namespace app_context
