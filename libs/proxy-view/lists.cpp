#include "proxy-view/lists.hpp"

#include <algorithm>

#include "proxy-view/group_view.hpp"

namespace proxy_view {

void MemberPairs::seal() {
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  names_.reserve(entries_.size());
  pairs_.reserve(entries_.size());
  for (Entry& entry : entries_) {
    names_.push_back(std::move(entry.name));
    pairs_.push_back(std::move(entry.pair));
  }
  entries_ = {};
}

std::span<const MemberPair> MemberPairs::find(std::string_view name) const {
  auto [first, last] = std::equal_range(names_.begin(), names_.end(), name, std::less<>{});
  return {pairs_.data() + (first - names_.begin()), static_cast<std::size_t>(last - first)};
}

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
                                             std::span<const MemberPair> pairs) {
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
                               std::span<const MemberPair> pairs) {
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
