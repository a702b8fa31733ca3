#pragma once

// The lists the builder fills: record ids for fixed names, the standalone
// list, the candidates of a name several provider proxies share, the cursor
// handing them out, a group's members and the groups no order named.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "proxy-view/member_lookup.hpp"

namespace proxy_view {

// The record id of every listed name the map holds, in list order.
std::vector<TriStr> record_ids_for_names(std::span<const std::string_view> names, const NameMap& name_map);

// Appends the record id of every name but "DIRECT" and "REJECT" (exact
// bytes), in name order.
void append_standalone_ids(std::vector<TriStr>& list, const NameMap& name_map);

// The member's pairs drawn by the group, in the group's provider order (a
// provider named twice counts twice), then the pairs' order; pairs of an
// excluded type are left out.
std::vector<const TriStr*> member_candidates(const RuntimeGroupSource& source, const RecordMap& records,
                                             std::span<const MemberPair> pairs);

// The member's cursor in this group, made on its first request.
MemberCursor& candidate_cursor(CandidateCursors& cursors, const TriStr& member, std::string_view group,
                               const GroupSources& sources, const RecordMap& records,
                               std::span<const MemberPair> pairs);

// One reference per member name, in member order; no list counts as empty.
std::vector<ProxyMemberRef> resolve_group_members(std::optional<std::vector<TriStr>> members,
                                                  const MemberLookup& lookup, std::string_view group,
                                                  CandidateCursors& cursors);

// Takes every group left in the map and appends its view, in name order.
void append_remaining_groups(std::vector<ProxyGroupView>& groups, GroupMap&& group_map, const MemberLookup& lookup);

}  // namespace proxy_view
