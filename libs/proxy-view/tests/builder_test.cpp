/*
 * Builds small core snapshots by hand, runs them through ProxyViewV1::build and compares group
 * order, record ids, member references and JSON text with fixed answers. The expectations lean on
 * the record ids, which count from zero: c:N is core node N in byte order of names, and p:I:J is
 * proxy J of provider I, with providers also numbered by name. Where a test has an input, it is
 * moved into build and so must be complete before that call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxy-view/tests/view_fixtures.hpp"

namespace proxy_view {
namespace {

using testing::add;
using testing::add_provider;
using testing::group;
using testing::names_of;
using testing::node;
using testing::text_of;
using testing::texts;

struct OrderCase {
  std::vector<TriStr> group_order;
  std::vector<std::string> groups;
  ProxyViewOrderSource source;
};

class GroupOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Groups named by the runtime order come first in that order, and the rest follow by name. A
// single match is enough to make the source Runtime.
TEST_P(GroupOrderTest, RuntimeOrderFirstThenNameOrder) {
  ProxyViewInput input;
  input.providers_available = true;
  for (const char* name : {"C", "A", "B", "GLOBAL"}) add(input, group(name, {}));
  add(input, node("n"));
  input.group_order = GetParam().group_order;
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  EXPECT_EQ(names_of(view.groups), GetParam().groups);
  EXPECT_EQ(view.order_source, GetParam().source);
  ASSERT_TRUE(view.global.has_value());
  EXPECT_EQ(view.global->name, "GLOBAL");
}

// In the first case X names no group and drops out, B and A keep their runtime order, and C, which
// that order lacks, goes last. With C, C, B the second C adds nothing. The order n, GLOBAL names a
// node and the group shown apart, so it counts as no order: name order and Fallback.
INSTANTIATE_TEST_SUITE_P(Orders, GroupOrderTest,
                         ::testing::Values(OrderCase{{"B", "X", "A"}, {"B", "A", "C"}, ProxyViewOrderSource::Runtime},
                                           OrderCase{{"X"}, {"A", "B", "C"}, ProxyViewOrderSource::Fallback},
                                           OrderCase{{}, {"A", "B", "C"}, ProxyViewOrderSource::Fallback},
                                           OrderCase{{"C", "C", "B"}, {"C", "B", "A"}, ProxyViewOrderSource::Runtime},
                                           OrderCase{{"n", "GLOBAL"}, {"A", "B", "C"}, ProxyViewOrderSource::Fallback},
                                           OrderCase{{"GLOBAL", "B"}, {"B", "A", "C"}, ProxyViewOrderSource::Runtime}));

// With a default input the lists come out empty and the optionals unset, and the providers count
// as unavailable.
TEST(ProxyViewBuilderTest, NoProxiesAtAll) {
  ProxyViewV1 view = ProxyViewV1::build({});
  EXPECT_TRUE(view.groups.empty());
  EXPECT_TRUE(view.standalone.empty());
  EXPECT_TRUE(view.records.empty());
  EXPECT_FALSE(view.global.has_value());
  EXPECT_FALSE(view.direct.has_value());
  EXPECT_EQ(view.order_source, ProxyViewOrderSource::Fallback);
  EXPECT_EQ(view.provider_state, ProxyViewProviderState::Unavailable);
}

// `ids` runs parallel to `nodes`, while `standalone` is in the view's own order.
struct StandaloneCase {
  std::vector<TriStr> nodes;
  std::vector<std::string> ids;         // record id per node, in the order given
  std::vector<std::string> standalone;  // the view's list
  std::optional<std::string> direct;
};

class StandaloneTest : public ::testing::TestWithParam<StandaloneCase> {};

// Numbering and listing follow different orders: ids go by byte order of names, while the
// standalone list puts DIRECT and REJECT first and the other nodes after them by name.
TEST_P(StandaloneTest, RecordIdsByNameOrderDirectAndRejectFirst) {
  ProxyViewInput input;
  for (const TriStr& name : GetParam().nodes) add(input, node(name));
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  std::vector<std::string> ids;
  // Records are keyed by id, so each name is found by scanning them. A node without a record, or
  // with two, changes the length of `ids` and fails the comparison.
  for (const TriStr& name : GetParam().nodes) {
    for (const auto& [id, record] : view.records) {
      if (record.name == name) ids.push_back(id.str());
    }
  }
  EXPECT_EQ(ids, GetParam().ids);
  EXPECT_EQ(texts(view.standalone), GetParam().standalone);
  EXPECT_EQ(view.direct ? std::optional(view.direct->str()) : std::nullopt, GetParam().direct);
}

// In the third case upper case sorts first, so B, DIRECT, REJECT, a become c:0 to c:3; the list
// then moves DIRECT and REJECT ahead of B and gives c:1, c:2, c:0, c:3. In the last case only the
// exact spelling REJECT is moved to the front, and `direct` stays unset because "direct" is not
// DIRECT.
INSTANTIATE_TEST_SUITE_P(
    Nodes, StandaloneTest,
    ::testing::Values(
        StandaloneCase{
            {"DIRECT", "REJECT", "a", "b"}, {"c:0", "c:1", "c:2", "c:3"}, {"c:0", "c:1", "c:2", "c:3"}, "c:0"},
        StandaloneCase{{"a", "DIRECT", "z"}, {"c:1", "c:0", "c:2"}, {"c:0", "c:1", "c:2"}, "c:0"},
        StandaloneCase{
            {"a", "B", "REJECT", "DIRECT"}, {"c:3", "c:0", "c:2", "c:1"}, {"c:1", "c:2", "c:0", "c:3"}, "c:1"},
        StandaloneCase{{"direct", "Reject", "REJECT", "A"},
                       {"c:3", "c:2", "c:1", "c:0"},
                       {"c:1", "c:0", "c:2", "c:3"},
                       std::nullopt}));

TEST(ProxyViewBuilderTest, RecordsKeyedInByteOrderNotNumberOrder) {
  ProxyViewInput input;
  // Eleven nodes are the fewest that give a two-digit number. The padded names sort the same way
  // by byte and by number, so n10 gets c:10, yet that key stands before c:2 in the map.
  for (const char* name : {"n00", "n01", "n02", "n03", "n04", "n05", "n06", "n07", "n08", "n09", "n10"}) {
    add(input, node(name));
  }
  add_provider(input, "sub", {node("s")});
  input.providers_available = true;
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  std::vector<std::string> keys;
  for (const auto& entry : view.records) keys.push_back(entry.first.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"c:0", "c:1", "c:10", "c:2", "c:3", "c:4", "c:5", "c:6", "c:7", "c:8",
                                            "c:9", "p:0:0"}));
  EXPECT_EQ(view.records.at("c:10").name, "n10");
}

TEST(ProxyViewBuilderTest, ProvidersNumberedInNameOrder) {
  ProxyViewInput input;
  input.providers_available = true;
  // Added as b, a, empty but numbered by name: a is 0 and b is 1, so b's second proxy is p:1:1.
  add_provider(input, "b", {node("b1", "Vmess"), node("b2", "Trojan")});
  add_provider(input, "a", {node("a1")});
  add_provider(input, "empty", {});
  input.providers.at("b").vehicle_type = ProxyProviderVehicleType::Http;
  input.providers.at("b").subscription_info = ProxySubscriptionInfo{1, 2, 3, -4};
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  // Unset optionals leave no key at all, so a has no subscriptionInfo, while a provider without
  // proxies is still listed with an empty array.
  EXPECT_EQ(text_of(view.providers),
            R"([{"name":"a","vehicleType":"File","proxyRecordIds":["p:0:0"]},)"
            R"({"name":"b","vehicleType":"HTTP","subscriptionInfo":{"upload":1,"download":2,"total":3,"expire":-4},)"
            R"("proxyRecordIds":["p:1:0","p:1:1"]},{"name":"empty","vehicleType":"File","proxyRecordIds":[]}])");
  EXPECT_EQ(text_of(view.records.at("p:1:1")),
            R"({"recordId":"p:1:1","name":"b2","type":"Trojan","history":[],"udp":false,"xudp":false,"tfo":false,)"
            R"("mptcp":false,"smux":false,"source":{"kind":"provider","providerName":"b","proxyName":"b2"}})");
  // Provider proxies get records but are not standalone nodes.
  EXPECT_TRUE(view.standalone.empty());
}

// Core nodes DIRECT and both; providers P1 and P2 sharing names:
//   P1: both, shared (Vmess), solo, shared, twice (Vmess)
//   P2: shared (Shadowsocks), twice (vmess)
ProxyViewInput member_input(bool providers_available) {
  ProxyViewInput input;
  input.providers_available = providers_available;
  add(input, node("DIRECT", "Direct"));
  add(input, node("both"));
  // The position within the provider is the last number of the id: shared stands at 1 and 3, so
  // its records are p:0:1 and p:0:3, and twice is p:0:4.
  add_provider(
      input, "P1",
      {node("both"), node("shared", "Vmess"), node("solo", "Trojan"), node("shared", "Vmess"), node("twice", "Vmess")});
  add_provider(input, "P2", {node("shared"), node("twice", "vmess")});
  return input;
}

struct MemberCase {
  std::string label;
  std::vector<TriStr> members;
  std::optional<RuntimeGroupSource> sources;
  std::string expected;
};

class MemberResolutionTest : public ::testing::TestWithParam<MemberCase> {};

// A name that is a group or core node resolves to it, even when a provider also has it. A name
// found once among all provider proxies resolves too, whatever the group's sources say: solo is
// p:0:2 although G draws only from P2 and excludes trojan. Only a name with several candidates
// depends on the sources.
TEST_P(MemberResolutionTest, ResolvesEachMention) {
  ProxyViewInput input = member_input(true);
  add(input, group("G", GetParam().members));
  add(input, group("Other", {}));
  if (GetParam().sources) input.group_sources.emplace("G", *GetParam().sources);
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  ASSERT_EQ(names_of(view.groups), (std::vector<std::string>{"G", "Other"}));
  // With sources P2, P1 the candidates for shared are p:1:0, p:0:1 and p:0:3; each mention takes
  // the next, so a fourth gets p:1:0 again. Excluding ss and VMESS removes both Vmess entries of
  // P1 but keeps p:1:0, because the whole type name must match and Shadowsocks is not ss. If no
  // candidate is left, the reason is ambiguous, not missing.
  EXPECT_EQ(text_of(view.groups[0].members), GetParam().expected) << GetParam().label;
}

// Record ids: DIRECT c:0, both c:1; P1 p:0:0..p:0:4; P2 p:1:0, p:1:1.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberResolutionTest,
    ::testing::Values(
        MemberCase{"group, core node, core name over provider, missing",
                   {"Other", "DIRECT", "both", "nowhere", "G"},
                   std::nullopt,
                   R"([{"kind":"group","name":"Other"},{"kind":"node","name":"DIRECT","recordId":"c:0"},)"
                   R"({"kind":"node","name":"both","recordId":"c:1"},{"kind":"unresolved","name":"nowhere",)"
                   R"("reason":"missing"},{"kind":"group","name":"G"}])"},
        MemberCase{"one provider proxy needs no source and no type check",
                   {"solo"},
                   RuntimeGroupSource{{"P2"}, {"trojan"}},
                   R"([{"kind":"node","name":"solo","recordId":"p:0:2"}])"},
        MemberCase{"cursor walks the group's provider order, then starts over",
                   {"shared", "shared", "shared", "shared"},
                   RuntimeGroupSource{{"P2", "P1"}, {}},
                   R"([{"kind":"node","name":"shared","recordId":"p:1:0"},)"
                   R"({"kind":"node","name":"shared","recordId":"p:0:1"},)"
                   R"({"kind":"node","name":"shared","recordId":"p:0:3"},)"
                   R"({"kind":"node","name":"shared","recordId":"p:1:0"}])"},
        MemberCase{"a provider named twice is drawn twice",
                   {"twice", "twice", "twice"},
                   RuntimeGroupSource{{"P1", "P1"}, {}},
                   R"([{"kind":"node","name":"twice","recordId":"p:0:4"},)"
                   R"({"kind":"node","name":"twice","recordId":"p:0:4"},)"
                   R"({"kind":"node","name":"twice","recordId":"p:0:4"}])"},
        MemberCase{"excluded types fold ASCII case",
                   {"shared", "shared"},
                   RuntimeGroupSource{{"P1", "P2"}, {"ss", "VMESS"}},
                   R"([{"kind":"node","name":"shared","recordId":"p:1:0"},)"
                   R"({"kind":"node","name":"shared","recordId":"p:1:0"}])"},
        MemberCase{"every candidate excluded",
                   {"twice"},
                   RuntimeGroupSource{{"P1", "P2"}, {"VMess"}},
                   R"([{"kind":"unresolved","name":"twice","reason":"ambiguous"}])"},
        MemberCase{"an empty exclude entry matches only an empty type",
                   {"twice"},
                   RuntimeGroupSource{{"P2", "P1"}, {""}},
                   R"([{"kind":"node","name":"twice","recordId":"p:1:1"}])"},
        MemberCase{"group draws from none of the candidates' providers",
                   {"shared"},
                   RuntimeGroupSource{{"P3"}, {}},
                   R"([{"kind":"unresolved","name":"shared","reason":"ambiguous"}])"},
        MemberCase{"group without sources",
                   {"shared", "solo"},
                   std::nullopt,
                   R"([{"kind":"unresolved","name":"shared","reason":"ambiguous"},)"
                   R"({"kind":"node","name":"solo","recordId":"p:0:2"}])"},
        MemberCase{"empty member list", {}, RuntimeGroupSource{{"P1"}, {}}, "[]"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// G1 uses p:1:0 and p:0:1. A cursor shared between groups would hand G2 p:0:3 next, but G2 must
// start at p:1:0.
TEST(ProxyViewBuilderTest, CursorsStartAgainInEveryGroup) {
  ProxyViewInput input = member_input(true);
  add(input, group("G1", {"shared", "shared"}));
  add(input, group("G2", {"shared"}));
  input.group_sources.emplace("G1", RuntimeGroupSource{{"P2", "P1"}, {}});
  input.group_sources.emplace("G2", RuntimeGroupSource{{"P2", "P1"}, {}});
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  EXPECT_EQ(
      text_of(view.groups[0].members),
      R"([{"kind":"node","name":"shared","recordId":"p:1:0"},{"kind":"node","name":"shared","recordId":"p:0:1"}])");
  EXPECT_EQ(text_of(view.groups[1].members), R"([{"kind":"node","name":"shared","recordId":"p:1:0"}])");
}

// The input still holds both providers, but with the flag off none of their proxies may be used.
// solo, which otherwise resolves to p:0:2, stays unresolved, and nowhere reports
// provider-unavailable instead of missing.
TEST(ProxyViewBuilderTest, ProvidersUnavailable) {
  ProxyViewInput input = member_input(false);
  add(input, group("G", {"Other", "both", "solo", "nowhere"}));
  add(input, group("Other", {}));
  input.group_sources.emplace("G", RuntimeGroupSource{{"P1"}, {}});
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  EXPECT_EQ(text_of(view.groups[0].members),
            R"([{"kind":"group","name":"Other"},{"kind":"node","name":"both","recordId":"c:1"},)"
            R"({"kind":"unresolved","name":"solo","reason":"provider-unavailable"},)"
            R"({"kind":"unresolved","name":"nowhere","reason":"provider-unavailable"}])");
  EXPECT_TRUE(view.providers.empty());
  EXPECT_EQ(view.provider_state, ProxyViewProviderState::Unavailable);
  EXPECT_EQ(view.records.size(), 2u);
}

// GLOBAL is kept out of `groups` even though the runtime order names it, but another group may
// still have it as a member. GLOBAL and Proxy contain each other here, which works because members
// are references by name, not nested groups.
TEST(ProxyViewBuilderTest, GlobalOnlyAsGlobalAndAsAGroupMember) {
  ProxyViewInput input;
  input.providers_available = true;
  add(input, node("DIRECT", "Direct"));
  add(input, group("GLOBAL", {"DIRECT", "Proxy"}));
  add(input, group("Proxy", {"GLOBAL", "DIRECT"}));
  input.group_order = {"GLOBAL", "Proxy"};
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  EXPECT_EQ(names_of(view.groups), std::vector<std::string>{"Proxy"});
  ASSERT_TRUE(view.global.has_value());
  EXPECT_EQ(text_of(view.global->members),
            R"([{"kind":"node","name":"DIRECT","recordId":"c:0"},{"kind":"group","name":"Proxy"}])");
  EXPECT_EQ(text_of(view.groups[0].members),
            R"([{"kind":"group","name":"GLOBAL"},{"kind":"node","name":"DIRECT","recordId":"c:0"}])");
}

TEST(ProxyViewBuilderTest, GroupAndNodeFieldsCarriedOver) {
  ProxyViewInput input;
  CoreProxySnapshot auto_group = group("Auto", {"hk"}, "URLTest");
  auto_group.now = "hk";
  auto_group.fixed = "";
  // A set optional is written even when false; icon is left unset and has no key in the expected
  // text.
  auto_group.hidden = false;
  auto_group.test_url = "http://t/";
  auto_group.id = "group-id-is-not-shown";
  auto_group.udp = true;
  auto_group.history = {{"t1", 10}};
  add(input, std::move(auto_group));
  CoreProxySnapshot hk = node("hk");
  hk.id = "5f3a";
  // A node's JSON has no current member, so this value must not show up there.
  hk.now = "ignored";
  hk.all = std::nullopt;
  hk.tfo = true;
  hk.history = {{"t2", 0}};
  add(input, std::move(hk));
  // Listed under a key other than its record's name: the key is its name.
  CoreProxySnapshot renamed = node("inner-name");
  input.proxies.insert_or_assign("outer-key", std::move(renamed));
  ProxyViewV1 view = ProxyViewV1::build(std::move(input));
  EXPECT_EQ(text_of(view.groups[0]),
            R"({"name":"Auto","type":"URLTest","now":"hk","fixed":"","hidden":false,"testUrl":"http://t/",)"
            R"("history":[{"time":"t1","delay":10}],"udp":true,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
            R"("members":[{"kind":"node","name":"hk","recordId":"c:0"}]})");
  // Auto sorts before hk but is a group and takes no core number, so hk is c:0.
  EXPECT_EQ(
      text_of(view.records.at("c:0")),
      R"({"recordId":"c:0","name":"hk","type":"Shadowsocks","history":[{"time":"t2","delay":0}],"id":"5f3a",)"
      R"("udp":false,"xudp":false,"tfo":true,"mptcp":false,"smux":false,"source":{"kind":"core","proxyName":"hk"}})");
  // Both inner-name and outer-key would sort after hk and give c:1, so it is the name that tells
  // them apart.
  EXPECT_EQ(view.records.at("c:1").name, "outer-key");
}

}  // namespace
}  // namespace proxy_view
