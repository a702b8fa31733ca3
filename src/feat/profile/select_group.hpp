#pragma once

// The two lookups of the node switch: which select group of the runtime
// configuration lists a picked node, and whether a name is already reached
// from the core's rules through the current selections. Plain functions over
// data the caller fetched.

#include <optional>
#include <string_view>
#include <vector>

#include "mihomo-control/models/proxy.hpp"
#include "mihomo-control/models/rule.hpp"
#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace feat::profile {

// The first entry of type exactly "select" whose `proxies` list the node and
// whose name is a text other than "GLOBAL".
std::optional<TriStr> find_select_group(const yaml::Sequence& proxy_groups, std::string_view node);

// True when a rule's target, followed through each record's `now`, reaches a
// record named `name`. Each record is examined once per call, so selection
// cycles end.
bool match_group_member(const std::vector<mihomo::Proxy>& records, const std::vector<mihomo::Rule>& rules,
                        std::string_view name);

}  // namespace feat::profile
