#pragma once

#include <optional>
#include <string_view>

#include "config_render/items.hpp"
#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace config_render {

// A string entry is its own name; a mapping is named by a string `name`.
std::optional<TriStr> item_name(const yaml::YamlValue& value);

// Edits the list under key (rules, proxies or proxy-groups): prepend, the
// old entries less the deleted names, append. A proxies edit also drops
// deleted proxies from every group and puts the added names at the head of
// the first selector group.
yaml::Mapping apply_seq_map(yaml::Mapping config, std::string_view key, const SeqMap& item);

// The profile's rules, proxies and groups items, in that order; an item of
// another kind is ignored.
yaml::Mapping apply_list_items(yaml::Mapping config, const EnhancementItem& rules, const EnhancementItem& proxies,
                               const EnhancementItem& groups);

}  // namespace config_render
