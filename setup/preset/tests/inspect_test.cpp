/*
 * Tests which bodies Inspect accepts and what text it hands on. The table cases go through
 * refusal, which gives one string for either outcome, and compare it with the expected string. The
 * provider tests look at the emitted YAML and at the size limit.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "setup/preset/subscription.hpp"
#include "yaml/reader.hpp"

namespace {

constexpr std::string_view kGeneral =
    "需要单份 Clash YAML，顶层 proxies 列表须含 1–2000 个节点。不支持网页、纯 Base64 或仅含 proxy-providers 的配置。";

// The doubled braces print as single ones and give a one-line mapping. The name goes in unquoted,
// so a case can pass `12` to get a number or `' '` to get a blank string.
std::string node(std::string_view name, std::string_view extra = "port: 443") {
  return fmt::format("  - {{name: {}, type: ss, server: a.quenor.app, {}}}\n", name, extra);
}

std::string nodes(std::size_t count) {
  std::string text = "proxies:\n";
  for (std::size_t i = 0; i < count; ++i) text += node(fmt::format("n{}", i));
  return text;
}

std::string refusal(const std::string& body) {
  auto inspected = preset::Inspect(body);
  if (inspected.ok()) return fmt::format("accepted {} nodes", inspected->node_count);
  return inspected.error().message();
}

// Positions count from 1. The cases that expect this text start with a valid node, so the number
// proves that the second one was refused.
std::string second_node_refused() { return "节点 2 缺少名称、协议、地址或端口，或名称重复、保留。"; }

struct InspectCase {
  std::string name;
  std::string body;
  std::string expected;
};

class InspectTest : public ::testing::TestWithParam<InspectCase> {};

TEST_P(InspectTest, AcceptsOrRefuses) { EXPECT_EQ(refusal(GetParam().body), GetParam().expected); }

// The counts 2000 and 2001 sit on both sides of the limit. The cases with one bad field keep the
// others valid, so the refusal can be traced to that field. The last argument names each test
// after its case, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectTest,
    ::testing::Values(
        InspectCase{"TwoThousandNodes", nodes(2000), "accepted 2000 nodes"},
        InspectCase{"TwoThousandAndOne", nodes(2001), std::string(kGeneral)},
        InspectCase{"Empty", "proxies: []\n", std::string(kGeneral)},
        InspectCase{"ProvidersOnly", "proxy-providers:\n  p: {type: http, url: 'https://a.quenor.app/'}\n",
                    std::string(kGeneral)},
        InspectCase{"WebPage", "<html><body>nodes</body></html>\n", std::string(kGeneral)},
        InspectCase{"TwoDocuments", nodes(1) + "---\n" + nodes(1), std::string(kGeneral)},
        InspectCase{"OtherTopLevelKeysDropped", "mode: rule\n" + nodes(1) + "rules: []\n", "accepted 1 nodes"},
        InspectCase{"DuplicateSecondNode", "proxies:\n" + node("a") + node("a"), second_node_refused()},
        InspectCase{"ReservedDirect", "proxies:\n" + node("a") + node("DIRECT"), second_node_refused()},
        InspectCase{"ReservedGroupName", "proxies:\n" + node("a") + node("节点选择"), second_node_refused()},
        InspectCase{"BlankName", "proxies:\n" + node("a") + node("' '"), second_node_refused()},
        InspectCase{"NumberName", "proxies:\n" + node("a") + node("12"), second_node_refused()},
        InspectCase{"PortsWithoutPort", "proxies:\n" + node("a", "ports: 443-445"), "accepted 1 nodes"},
        InspectCase{"NullPort", "proxies:\n" + node("a") + node("b", "port: null"), second_node_refused()},
        InspectCase{"TypeDirect", "proxies:\n  - {name: a, type: direct, server: s, port: 1}\n",
                    "节点 1 缺少名称、协议、地址或端口，或名称重复、保留。"},
        InspectCase{"TypeCapitalDirect", "proxies:\n  - {name: a, type: Direct, server: s, port: 1}\n",
                    "accepted 1 nodes"},
        InspectCase{"NoServer", "proxies:\n  - {name: a, type: ss, port: 1}\n",
                    "节点 1 缺少名称、协议、地址或端口，或名称重复、保留。"}),
    [](const auto& info) { return info.param.name; });

TEST(InspectProviderTest, ProviderTextHoldsTheNodesAsRead) {
  const std::string body =
      "port: 7890\nproxies:\n  - {name: 'a b', type: vmess, server: s.quenor.app, port: 443, "
      "uuid: '0001', tls: true}\n  - {name: c, type: hysteria2, server: t, ports: '1000-2000'}\n";
  auto inspected = preset::Inspect(body);
  QN_ASSERT_OK(inspected);
  EXPECT_EQ(inspected->node_count, 2u);
  auto provider = yaml::parse(inspected->provider_text);
  auto original = yaml::parse(body);
  QN_ASSERT_OK(provider);
  QN_ASSERT_OK(original);
  ASSERT_TRUE(provider->is_mapping());
  // A single key means that the top-level `port` was dropped. The nodes are then compared as
  // parsed values, so the layout may differ, but a quoted `0001` must not come back as a number.
  EXPECT_EQ(provider->as_mapping().size(), 1u);
  EXPECT_EQ(*provider->get("proxies"), *original->get("proxies"));
}

TEST(InspectProviderTest, RefusesABodyOverTheLimit) {
  std::string body = nodes(1);
  // Line breaks bring the body to exactly one byte over the limit while the YAML stays valid, so
  // only its size can cause the refusal.
  body.append(preset::kMaxBodyBytes + 1 - body.size(), '\n');
  EXPECT_EQ(refusal(body), kGeneral);
}

}  // namespace
