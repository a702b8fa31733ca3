/*
 * Checks current_node_view, which cuts a full view down to a card: from a start group it follows
 * each group's `now`, keeps the current member at each level and all members at the open one, and
 * carries along the records they need. sample() fills a view by hand, without build, so the ids
 * are fixed here. The call takes the records it uses out of the view it is given, so each test
 * starts from a fresh sample.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "proxy-view/current_node_view.hpp"
#include "proxy-view/tests/view_fixtures.hpp"

namespace proxy_view {
namespace {

using testing::group_view_of;
using testing::node_view_of;

ProxyMemberRef group_ref(TriStr name) { return {ProxyMemberRef::Group{std::move(name)}}; }
ProxyMemberRef node_ref(TriStr name, TriStr id) { return {ProxyMemberRef::Node{std::move(name), std::move(id)}}; }

ProxyGroupView group_of(TriStr name, TriStr type, TriStr now, std::vector<ProxyMemberRef> members) {
  ProxyGroupView g = group_view_of(std::move(name), std::move(type));
  g.now = std::move(now);
  g.members = std::move(members);
  return g;
}

// GLOBAL holds every group; Proxy picks Auto, Auto picks b, Balance and
// Loop are reachable only through a current member.
ProxyViewV1 sample() {
  ProxyViewV1 view;
  view.direct = "c:0";
  view.global = group_of("GLOBAL", "Selector", "Proxy",
                         {group_ref("Proxy"), group_ref("Auto"), group_ref("Pick"), group_ref("Balance")});
  view.groups.push_back(group_of("Proxy", "Selector", "Auto", {group_ref("Auto"), node_ref("a", "c:1")}));
  view.groups.push_back(group_of("Auto", "URLTest", "b", {node_ref("b", "c:2"), node_ref("c", "c:3")}));
  view.groups.push_back(group_of("Pick", "Selector", "Balance", {group_ref("Balance"), node_ref("d", "c:4")}));
  view.groups.push_back(group_of("Balance", "LoadBalance", "e", {node_ref("e", "c:5")}));
  // Loop and Back have each other as current member, so the walk from Loop must stop when it comes
  // back round.
  view.groups.push_back(group_of("Loop", "Fallback", "Back", {group_ref("Back"), node_ref("a", "c:1")}));
  view.groups.push_back(group_of("Back", "Selector", "Loop", {group_ref("Loop")}));
  for (auto [id, name] : std::vector<std::pair<const char*, const char*>>{
           {"c:0", "DIRECT"}, {"c:1", "a"}, {"c:2", "b"}, {"c:3", "c"}, {"c:4", "d"}, {"c:5", "e"}, {"c:6", "f"}}) {
    view.records.emplace(id, node_view_of(id, name, "Shadowsocks"));
  }
  // f is in no group, so no card may take its record.
  view.standalone = {"c:6"};
  view.providers.push_back(testing::provider_view_of("sub", ProxyProviderVehicleType::Http));
  return view;
}

std::string member_names(const ProxyGroupView& g) {
  std::string out = g.name.str() + ":";
  for (const ProxyMemberRef& ref : g.members) {
    out += std::visit([](const auto& m) { return m.name.str(); }, ref.variant);
    // Compares addresses, not values, so a member equal to the last one still gets its comma.
    if (&ref != &g.members.back()) out += ",";
  }
  return out;
}

// "group:member,member" for each group answered with members.
std::vector<std::string> groups_with_members(const ProxyViewV1& view) {
  // Groups that keep only their header are left out, which lets the expected lists show the chain
  // alone.
  std::vector<std::string> out;
  if (view.global && !view.global->members.empty()) out.push_back(member_names(*view.global));
  for (const ProxyGroupView& g : view.groups) {
    if (!g.members.empty()) out.push_back(member_names(g));
  }
  return out;
}

std::vector<std::string> record_ids(const ProxyViewV1& view) {
  std::vector<std::string> out;
  for (const auto& [id, record] : view.records) out.push_back(id.str());
  return out;
}

struct ChainCase {
  const char* start;
  const char* open;
  std::vector<std::string> with_members;
  std::vector<std::string> records;
};

class CurrentNodeViewTest : public ::testing::TestWithParam<ChainCase> {};

// From Proxy with Auto open, Proxy keeps Auto alone, Auto keeps b and c, and the records are c:2
// and c:3 plus c:0. That last one belongs to `direct` and is expected in each case, even for the
// unknown start Gone.
TEST_P(CurrentNodeViewTest, CurrentMembersAlongTheChainAndTheOpenLevelsMembers) {
  ProxyViewV1 view = sample();
  ProxyViewV1 card = current_node_view(view, GetParam().start, GetParam().open);
  EXPECT_EQ(groups_with_members(card), GetParam().with_members);
  EXPECT_EQ(record_ids(card), GetParam().records);
  // Every group keeps its header, in order.
  EXPECT_EQ(testing::names_of(card.groups),
            (std::vector<std::string>{"Proxy", "Auto", "Pick", "Balance", "Loop", "Back"}));
  ASSERT_TRUE(card.global && card.direct);
  EXPECT_EQ(card.global->name, "GLOBAL");
  EXPECT_EQ(*card.direct, "c:0");
  EXPECT_EQ(card.groups[1].now, TriStr("b"));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChainCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.start << " open " << c.open; }

// The chain from Pick ends at its current member Balance, so neither Balance's member e nor the
// record c:5 appears. Opening Pick adds only its other member d, and with it c:4.
INSTANTIATE_TEST_SUITE_P(
    Chains, CurrentNodeViewTest,
    ::testing::Values(ChainCase{"Proxy", "", {"Proxy:Auto", "Auto:b"}, {"c:0", "c:2"}},
                      ChainCase{"Proxy", "Auto", {"Proxy:Auto", "Auto:b,c"}, {"c:0", "c:2", "c:3"}},
                      ChainCase{"Proxy", "Proxy", {"Proxy:Auto,a", "Auto:b"}, {"c:0", "c:1", "c:2"}},
                      // A group off the chain opens nothing.
                      ChainCase{"Proxy", "Pick", {"Proxy:Auto", "Auto:b"}, {"c:0", "c:2"}},
                      ChainCase{"Auto", "", {"Auto:b"}, {"c:0", "c:2"}},
                      // A load balancer is no level of its own.
                      ChainCase{"Pick", "", {"Pick:Balance"}, {"c:0"}},
                      ChainCase{"Pick", "Pick", {"Pick:Balance,d"}, {"c:0", "c:4"}},
                      ChainCase{"GLOBAL", "", {"GLOBAL:Proxy", "Proxy:Auto", "Auto:b"}, {"c:0", "c:2"}},
                      ChainCase{"Loop", "", {"Loop:Back", "Back:Loop"}, {"c:0"}},
                      ChainCase{"Loop", "Loop", {"Loop:Back,a", "Back:Loop"}, {"c:0", "c:1"}},
                      ChainCase{"Gone", "Gone", {}, {"c:0"}}, ChainCase{"", "", {}, {"c:0"}}));

// The card takes c:0, c:2 and c:3 out of the view, which leaves c:1, c:4, c:5 and c:6. The
// standalone list and the providers stay behind too, so those of the card are empty.
TEST(CurrentNodeViewLeftoverTest, WhatTheCardDoesNotDrawStaysInTheView) {
  ProxyViewV1 view = sample();
  ProxyViewV1 card = current_node_view(view, "Auto", "Auto");
  EXPECT_EQ(record_ids(view), (std::vector<std::string>{"c:1", "c:4", "c:5", "c:6"}));
  EXPECT_EQ(testing::texts(view.standalone), std::vector<std::string>{"c:6"});
  EXPECT_EQ(view.providers.size(), 1u);
  EXPECT_TRUE(card.standalone.empty());
  EXPECT_TRUE(card.providers.empty());
}

}  // namespace
}  // namespace proxy_view
