#include "proxy-view/lists.hpp"

#include "proxy-view/group_view.hpp"

namespace proxy_view {

std::vector<TriStr> record_ids_for_names(std::span<const std::string_view> names, const NameMap& name_map) {
  std::vector<TriStr> ids;
  for (std::string_view name : names) {
    if (const TriStr* id = name_map.find(name)) ids.push_back(*id);
  }
  return ids;
}

void append_standalone_ids(std::vector<TriStr>& list, const NameMap& name_map) {
  for (const NameMap::Entry& entry : name_map) {
    if (entry.name == "DIRECT" || entry.name == "REJECT") continue;
    list.push_back(entry.record_id);
  }
}

std::vector<const TriStr*> member_candidates(const RuntimeGroupSource& source, const RecordMap& records,
                                             const std::vector<MemberPair>& pairs) {
  std::vector<const TriStr*> candidates;
  for (const TriStr& provider : source.providers) {
    for (const MemberPair& pair : pairs) {
      if (pair.provider_name != provider) continue;
      if (!candidate_type_allowed(source, records, pair.record_id)) continue;
      candidates.push_back(&pair.record_id);
    }
  }
  return candidates;
}

MemberCursor& candidate_cursor(CandidateCursors& cursors, const TriStr& member, std::string_view group,
                               const GroupSources& sources, const RecordMap& records,
                               const std::vector<MemberPair>& pairs) {
  if (auto found = cursors.find(member.view()); found != cursors.end()) return found->second;
  MemberCursor cursor;
  if (auto source = sources.find(group); source != sources.end()) {
    cursor.candidates = member_candidates(source->second, records, pairs);
  }
  return cursors.emplace(member, std::move(cursor)).first->second;
}

std::vector<ProxyMemberRef> resolve_group_members(std::optional<std::vector<TriStr>> members,
                                                  const MemberLookup& lookup, std::string_view group,
                                                  CandidateCursors& cursors) {
  std::vector<ProxyMemberRef> refs;
  if (!members) return refs;
  refs.reserve(members->size());
  for (TriStr& member : *members) refs.push_back(resolve_member(lookup, group, std::move(member), cursors));
  return refs;
}

void append_remaining_groups(std::vector<ProxyGroupView>& groups, GroupMap&& group_map, const MemberLookup& lookup) {
  while (!group_map.empty()) {
    auto entry = group_map.extract(group_map.begin());
    groups.push_back(group_view(std::move(entry.key()), std::move(entry.mapped()), lookup));
  }
}

}  // namespace proxy_view
