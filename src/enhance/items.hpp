#pragma once

#include <string_view>

#include "config/profiles/profile_records.hpp"
#include "config_render/items.hpp"
#include "runtime/task.hpp"

namespace enhance {

using config_render::EnhanceInputs;
using config_render::EnhancementItem;
using config_render::ItemPayload;
using config_render::SharedItem;

inline constexpr std::string_view DEFAULT_SCRIPT = config_render::kDefaultScript;

// The item behind a profile-list entry of type merge, script, rules, proxies
// or groups, read from its file (or the process-wide cache while the file's
// last-write time and size are unchanged); null for any other entry or a
// file that is missing or cannot be decoded.
runtime::Task<SharedItem> load_item(const PrfItem& item);
runtime::Task<SharedItem> load_item_or_default(const PrfItem* item, SharedItem fallback);

// Empty config and name, empty merges and list edits, default scripts; the
// global merge and script carry the uids "Merge" and "Script".
EnhanceInputs default_inputs();

}  // namespace enhance
