#include <gtest/gtest.h>

#include <string>

#include "feat/proxy_view/core_snapshot.hpp"
#include "json/decode.hpp"
#include "mihomo-control/models/provider.hpp"

namespace feat::proxy_view {
namespace {

mihomo::ProxyProvider provider(const std::string& vehicle) {
  auto decoded = json::from_text<mihomo::ProxyProvider>(
      R"({"name":"p","type":"Proxy","vehicleType":")" + vehicle +
      R"(","updatedAt":"2026-01-02T03:04:05Z","subscriptionInfo":{"Upload":5,"Download":-6,"Total":7,"Expire":0},)"
      R"("proxies":[{"name":"n1","type":"NewKind","udp":true,"history":[{"time":"t","delay":0}],"id":"u1",)"
      R"("alive":true,"uot":true,"interface":"eth0","dialer-proxy":"x","routing-mark":3,"provider-name":"p"}]})");
  EXPECT_TRUE(decoded.ok()) << decoded.error().chain();
  return std::move(decoded).value();
}

TEST(CoreSnapshotTest, KeptVehicleTypes) {
  for (const auto& [text, kept] : std::vector<std::pair<std::string, ::proxy_view::ProxyProviderVehicleType>>{
           {"HTTP", ::proxy_view::ProxyProviderVehicleType::Http},
           {"File", ::proxy_view::ProxyProviderVehicleType::File},
           {"Inline", ::proxy_view::ProxyProviderVehicleType::Inline}}) {
    auto snapshot = core_provider_snapshot(provider(text));
    ASSERT_TRUE(snapshot.has_value()) << text;
    EXPECT_EQ(snapshot->vehicle_type, kept);
  }
}

TEST(CoreSnapshotTest, CompatibleAndUnknownVehicleTypesAreLeftOut) {
  EXPECT_FALSE(core_provider_snapshot(provider("Compatible")).has_value());
  EXPECT_FALSE(core_provider_snapshot(provider("Satellite")).has_value());
}

TEST(CoreSnapshotTest, ProviderFiguresAndProxiesCarriedOver) {
  auto snapshot = core_provider_snapshot(provider("HTTP"));
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->updated_at, std::optional<TriStr>("2026-01-02T03:04:05Z"));
  ASSERT_TRUE(snapshot->subscription_info.has_value());
  EXPECT_EQ(snapshot->subscription_info->download, -6);
  EXPECT_EQ(snapshot->subscription_info->expire, 0);
  ASSERT_EQ(snapshot->proxies.size(), 1u);
  const auto& proxy = snapshot->proxies.front();
  EXPECT_EQ(proxy.name, "n1");
  EXPECT_EQ(proxy.proxy_type, "NewKind");  // a type the model does not know keeps its text
  EXPECT_EQ(proxy.id, std::optional<TriStr>("u1"));
  EXPECT_TRUE(proxy.udp);
  EXPECT_FALSE(proxy.all.has_value());
  EXPECT_FALSE(proxy.hidden.has_value());
  ASSERT_EQ(proxy.history.size(), 1u);
  EXPECT_EQ(proxy.history.front().time, "t");
  EXPECT_EQ(proxy.history.front().delay, 0);
}

TEST(CoreSnapshotTest, GroupFieldsCarriedOver) {
  auto decoded = json::from_text<mihomo::Proxy>(
      R"({"name":"G","type":"URLTest","all":["a","b"],"now":"a","fixed":"","hidden":false,"icon":"i",)"
      R"("testUrl":"http://t/","xudp":true,"tfo":true,"mptcp":true,"smux":true})");
  ASSERT_TRUE(decoded.ok()) << decoded.error().chain();
  auto s = core_proxy_snapshot(std::move(decoded).value());
  EXPECT_EQ(s.proxy_type, "URLTest");
  ASSERT_TRUE(s.all.has_value());
  EXPECT_EQ(s.all->size(), 2u);
  EXPECT_EQ(s.now, std::optional<TriStr>("a"));
  EXPECT_EQ(s.fixed, std::optional<TriStr>(""));
  EXPECT_EQ(s.hidden, std::optional<bool>(false));
  EXPECT_EQ(s.icon, std::optional<TriStr>("i"));
  EXPECT_EQ(s.test_url, std::optional<TriStr>("http://t/"));
  EXPECT_FALSE(s.udp);
  EXPECT_TRUE(s.xudp && s.tfo && s.mptcp && s.smux);
}

}  // namespace
}  // namespace feat::proxy_view
