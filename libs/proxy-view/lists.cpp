/*
 * Builds the ordered lists of a proxy view from the lookup tables. Name lookups rest on sorted
 * data, so pairs are sealed before they are searched. Converting a group walks its members in
 * order and shares one set of cursors, so repeated mentions of a name move through its candidates.
 */
#include "proxy-view/lists.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "proxy-view/group_view.hpp"

namespace proxy_view {

// Splits the entries into two parallel lists, where position i of one belongs to position i of the
// other. Anything added and sealed later would land behind the sorted names and break the search.
void MemberPairs::seal() {
  // Stable, so pairs of the same name keep the order they were added in; candidate order depends
  // on it.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  names_.reserve(entries_.size());
  pairs_.reserve(entries_.size());
  for (Entry& entry : entries_) {
    names_.push_back(std::move(entry.name));
    pairs_.push_back(std::move(entry.pair));
  }
  entries_ = {};
}

// Needs sealed pairs. The matching names form one run, and its offsets select the same run of
// pairs; an unknown name gives an empty span.
std::span<const MemberPair> MemberPairs::find(std::string_view name) const {
  auto [first, last] = std::equal_range(names_.begin(), names_.end(), name, std::less<>{});
  return {pairs_.data() + (first - names_.begin()), static_cast<std::size_t>(last - first)};
}

// Names without a record are skipped, so the result can be shorter than `names` and positions need
// not match.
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
  // Providers form the outer loop so the group's order wins: providers A, B and pairs B:1, A:2,
  // A:3 give 2, 3, 1.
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
  // A group without a source stores an empty cursor too, which resolve_member reports as
  // ambiguous. Map entries stay in place when others are added, so the returned reference remains
  // good.
  return cursors.emplace(member, std::move(cursor)).first->second;
}

std::vector<ProxyMemberRef> resolve_group_members(std::optional<std::vector<TriStr>> members,
                                                  const MemberLookup& lookup, std::string_view group,
                                                  CandidateCursors& cursors) {
  std::vector<ProxyMemberRef> refs;
  if (!members) return refs;
  std::vector<TriStr>& names = *members;
  const std::size_t n = names.size();
  refs.reserve(n);
  // Members come in no order of the name index: its slots, then what they
  // point to, are asked for ahead of each lookup (cache misses were most of
  // the time of a large group).
  constexpr std::size_t kSlotsAhead = 16, kTablesAhead = 8, kRing = 32;
  // Hashes for i to i + 16 are live at once, 17 at most, so 32 places never overwrite one still
  // needed: member 40 sits in place 8 until member 72 is hashed.
  std::array<std::uint64_t, kRing> hashes{};  // of members i .. i + kSlotsAhead
  const auto ask_slot = [&](std::size_t j) {
    hashes[j % kRing] = NameIndex::hash(names[j].view());
    lookup.prefetch_slot(hashes[j % kRing]);
  };
  for (std::size_t j = 0; j < std::min(n, kSlotsAhead); ++j) ask_slot(j);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kSlotsAhead < n) ask_slot(i + kSlotsAhead);
    if (i + kTablesAhead < n) lookup.prefetch_tables(hashes[(i + kTablesAhead) % kRing]);
    const NameKinds* kinds = lookup.kinds_of(names[i].view(), hashes[i % kRing]);
    // The name is moved out only here, after its hash and lookup are done.
    refs.push_back(resolve_member(lookup, kinds, group, std::move(names[i]), cursors));
  }
  return refs;
}

void append_remaining_groups(std::vector<ProxyGroupView>& groups, GroupMap&& group_map, const MemberLookup& lookup) {
  while (!group_map.empty()) {
    // Extracting the node makes the key movable, which a key inside a map is not.
    auto entry = group_map.extract(group_map.begin());
    groups.push_back(group_view(std::move(entry.key()), std::move(entry.mapped()), lookup));
  }
}

}  // namespace proxy_view
