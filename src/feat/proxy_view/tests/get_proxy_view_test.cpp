#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/tests/test_support.hpp"
#include "utils/dirs.hpp"
#include "config/config.hpp"
#include "feat/proxy_view/core_snapshot.hpp"
#include "feat/proxy_view/changed_view.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "feat/proxy_view/inputs_fingerprint.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "json/decode.hpp"
#include "mihomo-control/models/json.hpp"
#include "mihomo_standin/tests/local_servers.hpp"
#include "proxy-view/runtime_group_sources.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/runtime.hpp"
#include "yaml/reader.hpp"

namespace feat::proxy_view {
namespace {

using namespace std::chrono_literals;
namespace pv = ::proxy_view;

// Core-level nodes, groups of every type, a file, an HTTP (from the loopback
// origin) and an inline provider, `use`, `include-all`, `exclude-type`, a
// hidden group; the core adds GLOBAL, the built-ins and the Compatible
// pseudo-providers.
constexpr const char* kConfig = R"(log-level: info
proxies:
  - {name: hk, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: x, udp: true}
  - {name: jp, type: vmess, server: 127.0.0.1, port: 443, uuid: 2b0e1b7e-8f5d-4a35-9d4b-8a7d0c9b1f00, alterId: 0, cipher: auto}
proxy-providers:
  local: {type: file, path: ./local.yaml}
  sub: {type: http, url: "http://127.0.0.1:ORIGIN/sub", path: ./sub.yaml, interval: 3600}
  inl: {type: inline, payload: [{name: in-1, type: socks5, server: 127.0.0.1, port: 1080}]}
proxy-groups:
  - {name: Proxy, type: select, proxies: [Auto, hk, DIRECT], use: [local]}
  - {name: Auto, type: url-test, proxies: [hk, jp], url: "http://127.0.0.1:ORIGIN/", interval: 0}
  - {name: Fall, type: fallback, use: [sub, local], exclude-type: vmess|HTTP}
  - {name: Balance, type: load-balance, include-all: true, exclude-type: Socks5}
  - {name: Chain, type: relay, proxies: [hk, jp]}
  - {name: Hidden, type: select, proxies: [DIRECT], hidden: true, icon: h.png}
rules:
  - MATCH,Proxy
)";

constexpr const char* kLocalProvider = "proxies:\n  - {name: local-1, type: http, server: 127.0.0.1, port: 3128}\n";

// The process-wide configuration store loads from a temporary data home.
class ConfigHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_.emplace();
    root_ = dir_->path();
    platform::set_environment_variable("XDG_DATA_HOME", (root_ / "data").string());
    platform::set_environment_variable("XDG_STATE_HOME", (root_ / "state").string());
    platform::set_environment_variable("QUENOR_PLATFORM_ROOT", (root_ / "platform").string());
    std::filesystem::create_directories(dirs::app_home_dir().value());
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::optional<platform::testing::TempDir> dir_;
  std::filesystem::path root_;
};

const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

std::string with_origin(std::string text, unsigned short port) {
  for (std::size_t at = text.find("ORIGIN"); at != std::string::npos; at = text.find("ORIGIN")) {
    text.replace(at, 6, std::to_string(port));
  }
  return text;
}

// Proxy ids are fresh UUIDs, provider times the load time and histories
// whatever the start-up health checks have measured so far: they are written
// as placeholders, and the origin's port as ORIGIN, so the rest compares
// literally.
std::string normalized(const std::string& json, unsigned short origin_port) {
  static const std::regex id(R"("id":"[0-9a-f-]{36}")");
  static const std::regex updated(R"("updatedAt":"[^"]*")");
  static const std::regex history(R"("history":\[[^\]]*\])");
  std::string out = std::regex_replace(json, id, R"("id":"<uuid>")");
  out = std::regex_replace(out, updated, R"("updatedAt":"<time>")");
  out = std::regex_replace(out, history, R"("history":[<measured>])");
  return std::regex_replace(out, std::regex("127\\.0\\.0\\.1:" + std::to_string(origin_port)), "127.0.0.1:ORIGIN");
}

// The view of kConfig: runtime order; GLOBAL apart; every node of /proxies a
// core-level record (the core lists provider proxies there too, so members
// resolve to those); exclude-type has kept local-1 (Http) out of Fall and
// in-1 (Socks5) out of Balance; the Compatible pseudo-providers are absent.
const std::string kExpectedView =
    R"({"schemaVersion":1,"orderSource":"runtime","providerState":"ready","global":{"name":"GLOBAL",)"
    R"("type":"Selector","now":"DIRECT","hidden":false,"icon":"","history":[<measured>],"udp":true,)"
    R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"members":[{"kind":"node","name":"DIRECT",)"
    R"("recordId":"c:1"},{"kind":"node","name":"REJECT","recordId":"c:3"},{"kind":"node","name":"hk",)"
    R"("recordId":"c:5"},{"kind":"node","name":"jp","recordId":"c:7"},{"kind":"group","name":"Proxy"},)"
    R"({"kind":"group","name":"Auto"},{"kind":"group","name":"Fall"},{"kind":"group","name":"Balance"},)"
    R"({"kind":"group","name":"Chain"},{"kind":"group","name":"Hidden"}]},"direct":"c:1",)"
    R"("groups":[{"name":"Proxy","type":"Selector","now":"Auto","hidden":false,"icon":"",)"
    R"("history":[<measured>],"udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
    R"("members":[{"kind":"group","name":"Auto"},{"kind":"node","name":"hk","recordId":"c:5"},)"
    R"({"kind":"node","name":"DIRECT","recordId":"c:1"},{"kind":"node","name":"local-1",)"
    R"("recordId":"c:8"}]},{"name":"Auto","type":"URLTest","now":"hk","fixed":"","hidden":false,"icon":"",)"
    R"("testUrl":"http://127.0.0.1:ORIGIN/","history":[<measured>],"udp":true,"xudp":false,"tfo":false,)"
    R"("mptcp":false,"smux":false,"members":[{"kind":"node","name":"hk","recordId":"c:5"},{"kind":"node",)"
    R"("name":"jp","recordId":"c:7"}]},{"name":"Fall","type":"Fallback","now":"sub-1","fixed":"",)"
    R"("hidden":false,"icon":"","testUrl":"https://www.gstatic.com/generate_204","history":[<measured>],)"
    R"("udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,"members":[{"kind":"node",)"
    R"("name":"sub-1","recordId":"c:9"}]},{"name":"Balance","type":"LoadBalance","hidden":false,"icon":"",)"
    R"("testUrl":"https://www.gstatic.com/generate_204","history":[<measured>],"udp":true,"xudp":false,)"
    R"("tfo":false,"mptcp":false,"smux":false,"members":[{"kind":"node","name":"hk","recordId":"c:5"},)"
    R"({"kind":"node","name":"jp","recordId":"c:7"},{"kind":"node","name":"local-1","recordId":"c:8"},)"
    R"({"kind":"node","name":"sub-1","recordId":"c:9"}]},{"name":"Chain","type":"Relay","hidden":false,)"
    R"("icon":"","history":[<measured>],"udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
    R"("members":[{"kind":"node","name":"hk","recordId":"c:5"},{"kind":"node","name":"jp",)"
    R"("recordId":"c:7"}]},{"name":"Hidden","type":"Selector","now":"DIRECT","hidden":true,"icon":"h.png",)"
    R"("history":[<measured>],"udp":true,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
    R"("members":[{"kind":"node","name":"DIRECT","recordId":"c:1"}]}],"records":{"c:0":{"recordId":"c:0",)"
    R"("name":"COMPATIBLE","type":"Compatible","history":[<measured>],"id":"<uuid>","udp":true,)"
    R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"source":{"kind":"core",)"
    R"("proxyName":"COMPATIBLE"}},"c:1":{"recordId":"c:1","name":"DIRECT","type":"Direct",)"
    R"("history":[<measured>],"id":"<uuid>","udp":true,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
    R"("source":{"kind":"core","proxyName":"DIRECT"}},"c:2":{"recordId":"c:2","name":"PASS","type":"Pass",)"
    R"("history":[<measured>],"id":"<uuid>","udp":true,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
    R"("source":{"kind":"core","proxyName":"PASS"}},"c:3":{"recordId":"c:3","name":"REJECT",)"
    R"("type":"Reject","history":[<measured>],"id":"<uuid>","udp":true,"xudp":false,"tfo":false,)"
    R"("mptcp":false,"smux":false,"source":{"kind":"core","proxyName":"REJECT"}},"c:4":{"recordId":"c:4",)"
    R"("name":"REJECT-DROP","type":"RejectDrop","history":[<measured>],"id":"<uuid>","udp":true,)"
    R"("xudp":false,"tfo":false,"mptcp":false,"smux":false,"source":{"kind":"core",)"
    R"("proxyName":"REJECT-DROP"}},"c:5":{"recordId":"c:5","name":"hk","type":"Shadowsocks",)"
    R"("history":[<measured>],"id":"<uuid>","udp":true,"xudp":false,"tfo":false,"mptcp":false,"smux":false,)"
    R"("source":{"kind":"core","proxyName":"hk"}},"c:6":{"recordId":"c:6","name":"in-1","type":"Socks5",)"
    R"("history":[<measured>],"id":"<uuid>","udp":false,"xudp":false,"tfo":false,"mptcp":false,)"
    R"("smux":false,"source":{"kind":"core","proxyName":"in-1"}},"c:7":{"recordId":"c:7","name":"jp",)"
    R"("type":"Vmess","history":[<measured>],"id":"<uuid>","udp":false,"xudp":false,"tfo":false,)"
    R"("mptcp":false,"smux":false,"source":{"kind":"core","proxyName":"jp"}},"c:8":{"recordId":"c:8",)"
    R"("name":"local-1","type":"Http","history":[<measured>],"id":"<uuid>","udp":false,"xudp":false,)"
    R"("tfo":false,"mptcp":false,"smux":false,"source":{"kind":"core","proxyName":"local-1"}},)"
    R"("c:9":{"recordId":"c:9","name":"sub-1","type":"Trojan","history":[<measured>],"id":"<uuid>",)"
    R"("udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,"source":{"kind":"core",)"
    R"("proxyName":"sub-1"}},"p:0:0":{"recordId":"p:0:0","name":"in-1","type":"Socks5",)"
    R"("history":[<measured>],"id":"<uuid>","udp":false,"xudp":false,"tfo":false,"mptcp":false,)"
    R"("smux":false,"source":{"kind":"provider","providerName":"inl","proxyName":"in-1"}},)"
    R"("p:1:0":{"recordId":"p:1:0","name":"local-1","type":"Http","history":[<measured>],"id":"<uuid>",)"
    R"("udp":false,"xudp":false,"tfo":false,"mptcp":false,"smux":false,"source":{"kind":"provider",)"
    R"("providerName":"local","proxyName":"local-1"}},"p:2:0":{"recordId":"p:2:0","name":"sub-1",)"
    R"("type":"Trojan","history":[<measured>],"id":"<uuid>","udp":false,"xudp":false,"tfo":false,)"
    R"("mptcp":false,"smux":false,"source":{"kind":"provider","providerName":"sub","proxyName":"sub-1"}}},)"
    R"("standalone":["c:1","c:3","c:0","c:2","c:4","c:5","c:6","c:7","c:8","c:9"],)"
    R"("providers":[{"name":"inl","vehicleType":"Inline","updatedAt":"<time>","proxyRecordIds":["p:0:0"]},)"
    R"({"name":"local","vehicleType":"File","updatedAt":"<time>","proxyRecordIds":["p:1:0"]},{"name":"sub",)"
    R"("vehicleType":"HTTP","updatedAt":"<time>","subscriptionInfo":{"upload":1,"download":2,"total":30,)"
    R"("expire":1700000000},"proxyRecordIds":["p:2:0"]}]})";

class GetProxyViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = runtime::Runtime::build({.logical_processors = 2});
    ASSERT_TRUE(built.ok());
    rt_.emplace(std::move(built).value());
    runtime::RuntimeHandle::set_global(rt_->handle());
    auto parsed = yaml::parse(with_origin(kConfig, origin_.port()));
    ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
    config_ = std::move(parsed->as_mapping());
  }
  void TearDown() override { rt_.reset(); }

  std::unique_ptr<proxy_view_testing::StandInCore> start_core(const std::string& faults = "[]") {
    auto core = std::make_unique<proxy_view_testing::StandInCore>(
        with_origin(kConfig, origin_.port()), std::map<std::string, std::string>{{"local.yaml", kLocalProvider}},
        faults);
    EXPECT_TRUE(core->wait_until_listed("sub-1", 10s));
    EXPECT_TRUE(core->wait_until_still(20s));
    return core;
  }

  Result<pv::ProxyViewV1> view_of(const yaml::Mapping* config, const mihomo::Mihomo& client) {
    return rt_->handle().block_on([&]() { return proxy_view_of(config, client); });
  }

  standin_test::LocalHttpServer origin_;
  std::optional<runtime::Runtime> rt_;
  yaml::Mapping config_;
};

TEST_F(GetProxyViewTest, ViewOfARealRuntimeConfiguration) {
  auto core = start_core();
  auto view = view_of(&config_, *core->client());
  ASSERT_TRUE(view.ok()) << view.error().chain();
  EXPECT_EQ(normalized(pv::to_json(*view), origin_.port()), kExpectedView);
}

std::string group_text(const pv::ProxyGroupView& group) {
  std::string out;
  json::Writer w(out);
  json::write_value(w, group);
  return out;
}

std::vector<std::string> group_names(const pv::ProxyViewV1& view) {
  std::vector<std::string> names;
  for (const auto& group : view.groups) names.push_back(group.name.str());
  return names;
}

TEST_F(GetProxyViewTest, ProvidersRouteFailingLeavesProvidersOut) {
  auto core =
      start_core(R"([{"method":"GET","path":"/providers/proxies","status":500,"body":"{\"message\":\"busy\"}"}])");
  auto view = view_of(&config_, *core->client());
  ASSERT_TRUE(view.ok()) << view.error().chain();
  const std::string json = pv::to_json(*view);
  EXPECT_NE(json.find(R"("orderSource":"runtime","providerState":"unavailable",)"), std::string::npos);
  const std::string tail =
      R"("standalone":["c:1","c:3","c:0","c:2","c:4","c:5","c:6","c:7","c:8","c:9"],"providers":[]})";
  EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
  EXPECT_EQ(view->records.size(), 10u);
  EXPECT_EQ(view->records.rbegin()->first, "c:9");
  // Provider proxies are listed in /proxies as well, so members still resolve.
  ASSERT_EQ(group_names(*view), (std::vector<std::string>{"Proxy", "Auto", "Fall", "Balance", "Chain", "Hidden"}));
  EXPECT_EQ(normalized(group_text(view->groups[2]), origin_.port()),
            R"({"name":"Fall","type":"Fallback","now":"sub-1","fixed":"","hidden":false,"icon":"",)"
            R"("testUrl":"https://www.gstatic.com/generate_204","history":[<measured>],"udp":false,"xudp":false,)"
            R"("tfo":false,"mptcp":false,"smux":false,"members":[{"kind":"node","name":"sub-1","recordId":"c:9"}]})");
}

TEST_F(GetProxyViewTest, ProxiesRouteFailingFailsWithTheClientsText) {
  auto core = start_core(R"([{"method":"GET","path":"/proxies","status":500,"body":"{\"message\":\"busy\"}"}])");
  auto view = view_of(&config_, *core->client());
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().chain(), R"(Failed Response, {"message":"busy"})");
}

TEST_F(GetProxyViewTest, UnreadableProxiesAnswerFailsWithTheDecodingText) {
  auto core = start_core(R"([{"method":"GET","path":"/proxies","status":200,"body":"{\"proxies\":[]}"}])");
  auto view = view_of(&config_, *core->client());
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().chain(),
            "error decoding response body: invalid type: sequence, expected a map at line 1 column 11");
}

// A /providers/proxies answer of the core's shape, sent through the fault knob.
std::string providers_answer(const std::string& providers) {
  const std::string body = R"({"providers":{)" + providers + "}}";
  return R"([{"method":"GET","path":"/providers/proxies","status":200,"body":)" + json::to_text(body) + "}]";
}

// The core writes `vehicleType` before `proxies`; `vehicle_last` puts it after.
std::string provider_entry(const std::string& name, const std::string& vehicle, const std::string& proxies,
                           bool vehicle_last = false) {
  const std::string type = R"("vehicleType":")" + vehicle + "\"";
  return "\"" + name + R"(":{"name":")" + name + R"(","type":"Proxy",)" + (vehicle_last ? "" : type + ",") +
         R"("proxies":)" + proxies + R"(,"testUrl":"","expectedStatus":"*")" + (vehicle_last ? "," + type : "") + "}";
}

std::vector<std::string> provider_names(const pv::ProxyViewV1& view) {
  std::vector<std::string> names;
  for (const auto& provider : view.providers) names.push_back(provider.name.str());
  return names;
}

// Only the proxy lists of kept providers are decoded: one that cannot be
// decoded elsewhere does not touch the view.
TEST_F(GetProxyViewTest, ProxyListsOfLeftOutProvidersAreNeverDecoded) {
  const std::string good = R"([{"name":"local-1","type":"Shadowsocks","history":[]}])";
  const std::string undecodable = R"([{"name":1}])";
  struct Case {
    const char* label;
    std::string providers;
    pv::ProxyViewProviderState state;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"Compatible",
       provider_entry("Proxy", "Compatible", undecodable) + "," + provider_entry("local", "File", good),
       pv::ProxyViewProviderState::Ready,
       {"local"}},
      {"Compatible, not a list",
       provider_entry("Proxy", "Compatible", R"("none")"),
       pv::ProxyViewProviderState::Ready,
       {}},
      {"unknown vehicle type",
       provider_entry("far", "Remote", undecodable) + "," + provider_entry("local", "File", good),
       pv::ProxyViewProviderState::Ready,
       {"local"}},
      {"kept provider",
       provider_entry("Proxy", "Compatible", good) + "," + provider_entry("local", "File", undecodable),
       pv::ProxyViewProviderState::Unavailable,
       {}},
      {"Compatible, type after the list",
       provider_entry("Proxy", "Compatible", undecodable, true) + "," + provider_entry("local", "File", good, true),
       pv::ProxyViewProviderState::Ready,
       {"local"}},
      {"kept provider, type after the list",
       provider_entry("local", "File", undecodable, true),
       pv::ProxyViewProviderState::Unavailable,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto core = start_core(providers_answer(c.providers));
    auto view = view_of(&config_, *core->client());
    ASSERT_TRUE(view.ok()) << view.error().chain();
    EXPECT_EQ(view->provider_state, c.state);
    EXPECT_EQ(provider_names(*view), c.kept);
  }
}

TEST_F(GetProxyViewTest, RuntimeLayerGivesTheOrderAndItsAbsenceTheFallback) {
  auto core = start_core();
  auto read = [&] { return rt_->handle().block_on([client = core->client()]() { return get_proxy_view(client); }); };
  auto fallback = read();
  ASSERT_TRUE(fallback.ok()) << fallback.error().chain();
  EXPECT_EQ(fallback->order_source, pv::ProxyViewOrderSource::Fallback);
  EXPECT_EQ(group_names(*fallback), (std::vector<std::string>{"Auto", "Balance", "Chain", "Fall", "Hidden", "Proxy"}));

  rt_->handle().block_on([this]() -> runtime::Task<void> {
    auto layer = co_await Config::runtime();
    layer.edit_draft([this](IRuntime& record) { record.config = config_; });
  });
  auto drafted = read();
  ASSERT_TRUE(drafted.ok()) << drafted.error().chain();
  EXPECT_EQ(drafted->order_source, pv::ProxyViewOrderSource::Runtime);
  EXPECT_EQ(group_names(*drafted), (std::vector<std::string>{"Proxy", "Auto", "Fall", "Balance", "Chain", "Hidden"}));
  EXPECT_EQ(normalized(pv::to_json(*drafted), origin_.port()), kExpectedView);
}

}  // namespace
}  // namespace feat::proxy_view

namespace feat::proxy_view {
namespace {

// Replies past a megabyte are decoded on a blocking thread while they
// arrive, into memory an earlier reply held; the view is the one of the
// same replies read whole, the second time too.
TEST_F(GetProxyViewTest, LargeRepliesGiveTheWholeView) {
  constexpr std::size_t kProxies = 6000;
  std::string config = "proxies:\n";
  for (std::size_t i = 0; i < kProxies; ++i) {
    config += "  - {name: node-" + std::to_string(i) +
              ", type: ss, server: 127.0.0.1, port: 443, cipher: aes-128-gcm, password: x}\n";
  }
  std::string provider = "proxies:\n";
  for (std::size_t i = 0; i < kProxies / 2; ++i) {
    provider += "  - {name: \"f\\u00e9-" + std::to_string(i) + "\", type: http, server: 127.0.0.1, port: 3128}\n";
  }
  config += "proxy-providers:\n  big: {type: file, path: ./big.yaml}\n";
  config += "proxy-groups:\n  - {name: All, type: select, include-all: true}\n";
  proxy_view_testing::StandInCore core(config, {{"big.yaml", provider}});
  ASSERT_TRUE(core.wait_until_listed("node-" + std::to_string(kProxies - 1), 30s));
  ASSERT_TRUE(core.wait_until_listed("f%C3%A9-" + std::to_string(kProxies / 2 - 1), 30s));
  auto parsed = yaml::parse(config);
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  const yaml::Mapping* runtime_config = &parsed->as_mapping();

  const auto proxies_body = standin_test::http(core.endpoint(), "GET", "/proxies");
  const auto providers_body = standin_test::http(core.endpoint(), "GET", "/providers/proxies");
  ASSERT_GE(proxies_body.body.size(), 1024u * 1024u);
  ASSERT_GE(providers_body.body.size(), 1024u * 1024u);
  auto proxies = mihomo::deserialize_json<mihomo::Proxies>(proxies_body.body);
  auto providers = mihomo::deserialize_json<mihomo::KeptProxyProviders>(providers_body.body);
  ASSERT_TRUE(proxies.ok()) << proxies.error().chain();
  ASSERT_TRUE(providers.ok()) << providers.error().chain();
  const std::string whole = pv::to_json(pv::ProxyViewV1::build(
      view_input(pv::read_group_sources(runtime_config), core_proxy_snapshots(std::move(*proxies)),
                 core_provider_snapshots(std::move(*providers)))));

  auto view = view_of(runtime_config, *core.client());
  ASSERT_TRUE(view.ok()) << view.error().chain();
  // The provider's proxies once among the core's and once as its own, with
  // DIRECT, REJECT, REJECT-DROP, PASS and COMPATIBLE.
  EXPECT_EQ(view->records.size(), kProxies + 2 * (kProxies / 2) + 5);
  ASSERT_EQ(view->groups.size(), 1u);
  EXPECT_EQ(view->groups[0].members.size(), kProxies + kProxies / 2);
  EXPECT_EQ(view->provider_state, pv::ProxyViewProviderState::Ready);
  EXPECT_EQ(pv::to_json(*view), whole);
  // The second pair of replies is read into the first one's memory.
  auto again = view_of(runtime_config, *core.client());
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_EQ(pv::to_json(*again), whole);
}

}  // namespace
}  // namespace feat::proxy_view

namespace feat::proxy_view {
namespace {

// The hash of the replies as they stream in is the one of the same replies
// read whole, whatever their size, and a failed providers query counts as
// such in both.
TEST_F(GetProxyViewTest, StreamedFingerprintIsTheOneOfTheWholeReplies) {
  std::string large = "proxies:\n";
  for (int i = 0; i < 6000; ++i) {
    large += "  - {name: node-" + std::to_string(i) +
             ", type: ss, server: 127.0.0.1, port: 443, cipher: aes-128-gcm, password: x}\n";
  }
  struct Case {
    const char* label;
    std::string config;
    std::string faults;
  };
  const std::string config = with_origin(kConfig, origin_.port());
  const Case cases[] = {
      {"both answered", config, "[]"},
      {"providers failing", config,
       R"([{"method":"GET","path":"/providers/proxies","status":500,"body":"{\"message\":\"busy\"}"}])"},
      {"replies of megabytes", large, "[]"},
  };
  const pv::RuntimeGroupSources sources = pv::read_group_sources(&config_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    proxy_view_testing::StandInCore core(c.config, {{"local.yaml", kLocalProvider}}, c.faults);
    ASSERT_TRUE(core.wait_until_listed(c.config == large ? "node-5999" : "sub-1", 30s));
    // The core's first health checks may still change its replies: the
    // streamed hash is compared while the whole replies read before and
    // after it are the same.
    struct Reading {
      std::uint64_t before;
      Result<std::uint64_t> streamed;
      std::uint64_t after;
    };
    auto read = [&]() {
      return rt_->handle().block_on([&]() -> runtime::Task<Reading> {
        const std::uint64_t before = inputs_fingerprint(sources, co_await fetch_core_replies(*core.client()));
        Result<std::uint64_t> hashed = co_await streamed_inputs_fingerprint(sources, *core.client());
        const std::uint64_t after = inputs_fingerprint(sources, co_await fetch_core_replies(*core.client()));
        co_return Reading{before, std::move(hashed), after};
      });
    };
    Reading reading = read();
    for (int attempt = 0; attempt < 20 && reading.before != reading.after; ++attempt) reading = read();
    ASSERT_EQ(reading.before, reading.after) << "the core's replies never held still";
    ASSERT_TRUE(reading.streamed.ok()) << reading.streamed.error().chain();
    EXPECT_EQ(*reading.streamed, reading.before);
  }
}

TEST_F(GetProxyViewTest, StreamedFingerprintFailsWithTheProxiesQuery) {
  auto core = start_core(R"([{"method":"GET","path":"/proxies","status":500,"body":"{\"message\":\"busy\"}"}])");
  const pv::RuntimeGroupSources sources = pv::read_group_sources(&config_);
  auto streamed = rt_->handle().block_on([&]() { return streamed_inputs_fingerprint(sources, *core->client()); });
  ASSERT_FALSE(streamed.ok());
  EXPECT_NE(streamed.error().chain().find("busy"), std::string::npos) << streamed.error().chain();
}

std::string fingerprint_of_answer(const std::string& answer) {
  static const std::regex fingerprint(R"re(^\{"fingerprint":"([0-9a-f]{16})","view":)re");
  std::smatch match;
  if (!std::regex_search(answer, match, fingerprint)) return "";
  return match[1];
}

// A poll naming the view it holds gets none while the core's replies stay
// the same, and the new view once a selection changed them.
TEST_F(GetProxyViewTest, PollNamingItsViewGetsOneOnlyAfterAChange) {
  auto core = start_core();
  auto answer = [&](std::optional<std::string> known) {
    return rt_->handle().block_on([&]() { return changed_view_answer(*core->client(), known); });
  };
  auto first = answer(std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  const std::string known = fingerprint_of_answer(*first);
  ASSERT_FALSE(known.empty()) << first->substr(0, 80);

  auto unchanged = answer(known);
  ASSERT_TRUE(unchanged.ok()) << unchanged.error().chain();
  EXPECT_EQ(*unchanged, R"({"fingerprint":")" + known + R"(","view":null})");

  Status selected = rt_->handle().block_on([&]() { return core->client()->select_node_for_group("Proxy", "hk"); });
  ASSERT_TRUE(selected.ok()) << selected.error().chain();
  auto changed = answer(known);
  ASSERT_TRUE(changed.ok()) << changed.error().chain();
  const std::string fresh = fingerprint_of_answer(*changed);
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, known);
  EXPECT_NE(changed->find(R"("name":"Proxy","type":"Selector","now":"hk")"), std::string::npos);
  auto again = answer(fresh);
  ASSERT_TRUE(again.ok()) << again.error().chain();
  EXPECT_EQ(*again, R"({"fingerprint":")" + fresh + R"(","view":null})");
}

}  // namespace
}  // namespace feat::proxy_view
