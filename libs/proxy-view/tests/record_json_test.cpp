/*
 * Pins the exact JSON text of the view and its parts, including key order, so a changed field
 * table shows up as a text difference. Parts are written through the fixtures' text_of, the root
 * through to_json. The tests go from the empty view, through groups and nodes with few and then
 * all optional fields, to members, providers and a filled root.
 */
#include <gtest/gtest.h>

#include <string>

#include "proxy-view/input.hpp"
#include "proxy-view/record.hpp"
#include "proxy-view/tests/view_fixtures.hpp"

namespace proxy_view {
namespace {

using testing::text_of;

// A default input has no runtime order, hence "fallback". global and direct are written as null
// rather than left out, so a reader finds the same nine keys in any view.
TEST(ProxyViewJsonTest, EmptyViewWritesAllNineKeysInOrder) {
  ProxyViewInput input;
  input.providers_available = true;
  EXPECT_EQ(to_json(ProxyViewV1::build(std::move(input))),
            R"({"schemaVersion":1,"orderSource":"fallback","providerState":"ready","global":null,"direct":null,)"
            R"("groups":[],"records":{},"standalone":[],"providers":[]})");
}

TEST(ProxyViewJsonTest, GroupWithoutOptionalFieldsKeepsTheFiveCapabilityKeys) {
  ProxyGroupView group = testing::group_view_of("Proxy", "Selector");
  // One flag is raised so that a mix-up among the five keys would show. They appear directly in
  // the group, between history and members, with no enclosing capabilities object.
  group.capabilities.udp = true;
  EXPECT_EQ(text_of(group),
            R"({"name":"Proxy","type":"Selector","history":[],"udp":true,"xudp":false,"tfo":false,"mptcp":false,)"
            R"("smux":false,"members":[]})");
}

TEST(ProxyViewJsonTest, NodeWithoutOptionalFieldsKeepsTheFiveCapabilityKeys) {
  ProxyNodeView node = testing::node_view_of("c:0", "hk", "Shadowsocks");
  node.capabilities.smux = true;
  // The outer braces build the source record, the inner type picks its variant. That choice
  // decides the "kind" value, which is written ahead of the variant's own fields.
  node.source = {ProxyNodeSource::Core{"hk"}};
  EXPECT_EQ(text_of(node),
            R"({"recordId":"c:0","name":"hk","type":"Shadowsocks","history":[],"udp":false,"xudp":false,"tfo":false,)"
            R"("mptcp":false,"smux":true,"source":{"kind":"core","proxyName":"hk"}})");
}

TEST(ProxyViewJsonTest, EveryOptionalFieldInItsPlace) {
  ProxyGroupView group = testing::group_view_of("Auto", "URLTest");
  group.now = "hk";
  // Presence decides, not content: an empty text and a false flag are set values, so both keys are
  // written, unlike in the tests above, where they are absent.
  group.fixed = "";
  group.hidden = false;
  group.icon = "i.png";
  group.test_url = "http://t/";
  // A delay of 0 is written like any other number, and the entries keep their order in the list.
  group.history = {{"2026-01-02T03:04:05Z", 0}, {"2026-01-02T03:05:05Z", 120}};
  EXPECT_EQ(text_of(group),
            R"({"name":"Auto","type":"URLTest","now":"hk","fixed":"","hidden":false,"icon":"i.png",)"
            R"("testUrl":"http://t/","history":[{"time":"2026-01-02T03:04:05Z","delay":0},)"
            R"({"time":"2026-01-02T03:05:05Z","delay":120}],"udp":false,"xudp":false,"tfo":false,"mptcp":false,)"
            R"("smux":false,"members":[]})");

  // In a node, id follows history and the capabilities come before source, so this order differs
  // from a group's.
  ProxyNodeView node = testing::node_view_of("p:0:1", "jp", "Vmess");
  node.id = "0b5c";
  node.hidden = true;
  node.icon = "jp.svg";
  node.test_url = "http://u/";
  node.history = {{"t", 65535}};
  node.source = {ProxyNodeSource::Provider{"sub", "jp"}};
  EXPECT_EQ(text_of(node),
            R"({"recordId":"p:0:1","name":"jp","type":"Vmess","history":[{"time":"t","delay":65535}],"id":"0b5c",)"
            R"("hidden":true,"icon":"jp.svg","testUrl":"http://u/","udp":false,"xudp":false,"tfo":false,)"
            R"("mptcp":false,"smux":false,"source":{"kind":"provider","providerName":"sub","proxyName":"jp"}})");
}

TEST(ProxyViewJsonTest, MembersOfEachKind) {
  // One member of each kind, with all three reasons for an unresolved one. Each reason is written
  // as its fixed text: ProviderUnavailable becomes "provider-unavailable".
  std::vector<ProxyMemberRef> members = {
      {ProxyMemberRef::Group{"Auto"}},
      {ProxyMemberRef::Node{"hk", "c:3"}},
      {ProxyMemberRef::Unresolved{"a", ProxyMemberUnresolvedReason::Missing}},
      {ProxyMemberRef::Unresolved{"b", ProxyMemberUnresolvedReason::Ambiguous}},
      {ProxyMemberRef::Unresolved{"c", ProxyMemberUnresolvedReason::ProviderUnavailable}},
  };
  EXPECT_EQ(
      text_of(members),
      R"([{"kind":"group","name":"Auto"},{"kind":"node","name":"hk","recordId":"c:3"},)"
      R"({"kind":"unresolved","name":"a","reason":"missing"},{"kind":"unresolved","name":"b","reason":"ambiguous"},)"
      R"({"kind":"unresolved","name":"c","reason":"provider-unavailable"}])");
}

TEST(ProxyViewJsonTest, ProviderWithAndWithoutSubscriptionFigures) {
  ProxyProviderView with = testing::provider_view_of("sub", ProxyProviderVehicleType::Http);
  // The time is plain text to the writer: all nine fraction digits and the offset must come out
  // unchanged.
  with.updated_at = "2026-01-02T03:04:05.123456789+01:00";
  // The figures span the signed 64-bit range and must be written digit for digit, which a detour
  // through floating point would break. The lowest value is spelled as a subtraction because
  // 9223372036854775808 alone does not fit a signed 64-bit literal.
  with.subscription_info = ProxySubscriptionInfo{1, -2, 9223372036854775807, -9223372036854775807 - 1};
  with.proxy_record_ids = {"p:0:0", "p:0:1"};
  EXPECT_EQ(text_of(with), R"({"name":"sub","vehicleType":"HTTP","updatedAt":"2026-01-02T03:04:05.123456789+01:00",)"
                           R"("subscriptionInfo":{"upload":1,"download":-2,"total":9223372036854775807,)"
                           R"("expire":-9223372036854775808},"proxyRecordIds":["p:0:0","p:0:1"]})");

  // Without a time or subscription figures both keys disappear, whereas the empty id list is still
  // written as [].
  ProxyProviderView without = testing::provider_view_of("local", ProxyProviderVehicleType::File);
  EXPECT_EQ(text_of(without), R"({"name":"local","vehicleType":"File","proxyRecordIds":[]})");
  without.vehicle_type = ProxyProviderVehicleType::Inline;
  EXPECT_EQ(text_of(without), R"({"name":"local","vehicleType":"Inline","proxyRecordIds":[]})");
}

TEST(ProxyViewJsonTest, RootWithGlobalDirectAndRecordsInByteOrder) {
  ProxyViewV1 view;
  view.order_source = ProxyViewOrderSource::Runtime;
  view.provider_state = ProxyViewProviderState::Unavailable;
  view.global = testing::group_view_of("GLOBAL", "Selector");
  view.direct = "c:2";
  // The ids are inserted out of order on purpose. Records come out by bytes, so "c:10" precedes
  // "c:2", because '1' sorts before '2'.
  for (const char* id : {"p:0:0", "c:2", "c:10"}) {
    ProxyNodeView node = testing::node_view_of(id, "n", "Direct");
    node.source = {ProxyNodeSource::Core{"n"}};
    view.records.emplace(id, std::move(node));
  }
  // A list keeps the order it was given, so here c:2 stays ahead of c:10, the reverse of the
  // records.
  view.standalone = {"c:2", "c:10"};
  // Shared by the three nodes, which differ only in recordId. It ends with the node's closing
  // brace, so the expected text below goes straight on with a comma or the brace that closes
  // records.
  const std::string node_tail =
      R"("name":"n","type":"Direct","history":[],"udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
      R"("source":{"kind":"core","proxyName":"n"}})";
  EXPECT_EQ(to_json(view),
            R"({"schemaVersion":1,"orderSource":"runtime","providerState":"unavailable","global":{"name":"GLOBAL",)"
            R"("type":"Selector","history":[],"udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
            R"("members":[]},"direct":"c:2","groups":[],"records":{"c:10":{"recordId":"c:10",)" +
                node_tail + R"(,"c:2":{"recordId":"c:2",)" + node_tail + R"(,"p:0:0":{"recordId":"p:0:0",)" +
                node_tail + R"(},"standalone":["c:2","c:10"],"providers":[]})");
}

}  // namespace
}  // namespace proxy_view
