#pragma once

#include <vector>

#include "proxy-view/input.hpp"
#include "yaml/mapping.hpp"

namespace proxy_view {

// The order of the runtime configuration's groups and where each draws
// provider proxies from.
struct RuntimeGroupSources {
  // First occurrence only; no empty names, no "GLOBAL".
  std::vector<TriStr> group_order;
  // Every named group, "GLOBAL" and the empty name included; a later group
  // of the same name replaces an earlier one.
  GroupSources groups;
};

// Reads `proxy-groups` (name, use, include-all, include-all-providers,
// exclude-type) and `proxy-providers` of the configuration; anything of
// another shape is passed over. No configuration gives empty sources.
RuntimeGroupSources read_group_sources(const yaml::Mapping* config);

}  // namespace proxy_view
