/*
 * Exercises the helpers that order record ids and pick member candidates, using small hand-built
 * maps instead of a full view build. Two tests cover the standalone list, which starts with the
 * kHead names and then takes the rest of the name map. Two more cover the candidates a group's
 * sources allow for a member name and the cursor that remembers them between calls. The last
 * covers empty input.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "proxy-view/group_view.hpp"
#include "proxy-view/lists.hpp"
#include "proxy-view/tests/view_fixtures.hpp"

namespace proxy_view {
namespace {

using testing::texts;

constexpr std::array<std::string_view, 2> kHead = {"DIRECT", "REJECT"};

// Entries are appended as given, so callers list the names in byte order, capitals before small
// letters: "REJECT", "Reject", "a".
NameMap name_map(std::initializer_list<std::pair<const char*, const char*>> sorted_entries) {
  NameMap map;
  for (const auto& [name, id] : sorted_entries) map.append(name, id);
  return map;
}

TEST(ProxyViewListsTest, RecordIdsForNamesSkipsWhatTheMapLacks) {
  EXPECT_EQ(texts(record_ids_for_names(kHead, name_map({{"REJECT", "c:0"}, {"a", "c:1"}}))),
            std::vector<std::string>{"c:0"});
  EXPECT_TRUE(record_ids_for_names(kHead, name_map({{"a", "c:0"}})).empty());
  EXPECT_EQ(texts(record_ids_for_names(kHead, name_map({{"DIRECT", "c:0"}, {"REJECT", "c:1"}}))),
            (std::vector<std::string>{"c:0", "c:1"}));
}

// Names match by exact spelling. DIRECT and REJECT put c:1 and c:2 in front; the other ids follow
// in map order without repeating those two, so "Reject" and "direct" count as ordinary names.
TEST(ProxyViewListsTest, StandaloneIdsKeepOtherSpellingsOfDirectAndReject) {
  NameMap map = name_map(
      {{"B", "c:0"}, {"DIRECT", "c:1"}, {"REJECT", "c:2"}, {"Reject", "c:3"}, {"a", "c:4"}, {"direct", "c:5"}});
  std::vector<TriStr> list = record_ids_for_names(kHead, map);
  append_standalone_ids(list, map);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"c:1", "c:2", "c:0", "c:3", "c:4", "c:5"}));
}

TEST(ProxyViewListsTest, CandidatesFollowTheGroupsProviderOrder) {
  RecordMap records;
  records.emplace("p:0:0", testing::node_view_of("p:0:0", "x", "Vmess"));
  records.emplace("p:1:0", testing::node_view_of("p:1:0", "x", "Trojan"));
  // p:2:0 has no record: it is never dropped by type.
  std::vector<MemberPair> pairs = {{"p1", "p:0:0"}, {"p2", "p:1:0"}, {"p3", "p:2:0"}};
  auto ids = [](const std::vector<const TriStr*>& candidates) {
    std::vector<std::string> out;
    for (const TriStr* id : candidates) out.push_back(id->str());
    return out;
  };
  // The group names p2 before p1, so p:1:0 comes first although the pairs hold it second.
  EXPECT_EQ(ids(member_candidates({{"p2", "p1"}, {}}, records, pairs)), (std::vector<std::string>{"p:1:0", "p:0:0"}));
  // Types are excluded regardless of case: TROJAN drops the Trojan record and vmess the Vmess one,
  // which leaves p:2:0.
  EXPECT_EQ(ids(member_candidates({{"p3", "p1", "p2"}, {"TROJAN", "vmess"}}, records, pairs)),
            std::vector<std::string>{"p:2:0"});
  // Candidates point into the pairs themselves, so the vector must outlive them and must not
  // reallocate meanwhile.
  EXPECT_EQ(member_candidates({{"p1"}, {}}, records, pairs).front(), &pairs[0].record_id);
}

TEST(ProxyViewListsTest, CursorIsMadeOnceAndOnlyForGroupsWithSources) {
  RecordMap records;
  std::vector<MemberPair> pairs = {{"p1", "p:0:0"}, {"p2", "p:1:0"}};
  GroupSources sources;
  sources.emplace("G", RuntimeGroupSource{{"p1", "p2"}, {}});
  CandidateCursors cursors;
  MemberCursor& first = candidate_cursor(cursors, "x", "G", sources, records, pairs);
  EXPECT_EQ(first.next, 0u);
  ASSERT_EQ(first.candidates.size(), 2u);
  // An arbitrary mark: finding it again on the next call proves that the stored cursor came back,
  // not a new one.
  first.next = 5;
  EXPECT_EQ(candidate_cursor(cursors, "x", "G", sources, records, pairs).next, 5u);
  // A stored cursor is found by member name alone, so "x" asked for group H still returns G's two
  // candidates. With fresh cursors, as below, H has no source and gets none.
  EXPECT_TRUE(candidate_cursor(cursors, "x", "H", sources, records, pairs).candidates.size() == 2u);
  CandidateCursors other;
  EXPECT_TRUE(candidate_cursor(other, "x", "H", sources, records, pairs).candidates.empty());
}

TEST(ProxyViewListsTest, AbsentMemberListAndNoRemainingGroups) {
  MemberLookup lookup;
  RecordMap records;
  lookup.records = &records;
  CandidateCursors cursors;
  EXPECT_TRUE(resolve_group_members(std::nullopt, lookup, "G", cursors).empty());
  std::vector<ProxyGroupView> groups;
  append_remaining_groups(groups, GroupMap{}, lookup);
  EXPECT_TRUE(groups.empty());
}

}  // namespace
}  // namespace proxy_view
