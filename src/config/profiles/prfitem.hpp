#pragma once

#include <optional>

#include "config/profiles/profile_records.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace prfitem {

// The companion option record of a new profile: the given update interval
// and companion uids, with a new companion item appended to `layer` for each
// uid the given option lacks (merge, script, rules, proxies, groups).
runtime::Task<Result<PrfOption>> create_companion_items(ProfilesLayer layer, std::optional<PrfOption> option);
// Appends a companion item with its file; returns its uid.
runtime::Task<Result<TriStr>> append_companion_item(ProfilesLayer layer, PrfItem item);

// A subscription's web page address: after trimming white space, an
// absolute http or https URL with a host.
bool is_web_page_address(std::string_view text);

}  // namespace prfitem
