#pragma once

#include <map>
#include <vector>

#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace proxy_view {

// The provider side of one proxy group.
struct GroupSource {
  std::vector<TriStr> providers;      // the providers the group draws members from
  std::vector<TriStr> exclude_types;  // "exclude-type" split at each '|'
  bool operator==(const GroupSource&) const = default;
};

struct RuntimeGroupSources {
  // The configuration's groups in order, first occurrence only, without
  // empty names and without "GLOBAL".
  std::vector<TriStr> group_order;
  // Every named group, "GLOBAL" and the empty name included; a later group
  // of the same name supersedes an earlier one.
  std::map<TriStr, GroupSource> groups;
};

// Reads "proxy-groups" of the runtime configuration (none before the first
// generation) as the core would; shapes it cannot use are skipped.
RuntimeGroupSources read_group_sources(const yaml::Mapping* runtime_config);

}  // namespace proxy_view
