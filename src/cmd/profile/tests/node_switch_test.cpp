// switch_proxy_node against the stand-in core: the choice reaches the core
// and the current profile, an unused group's select group follows it, and
// with auto_close_connection only connections through the replaced member end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "cmd/profile/tests/profile_ops_fixture.hpp"
#include "core/notify/testing/recording_desktop.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "mihomo_standin/tests/local_servers.hpp"

namespace cmd {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

constexpr const char* kGroups = R"(proxies:
- {name: a, type: http, server: 127.0.0.1, port: 1}
- {name: b, type: http, server: 127.0.0.1, port: 2}
- {name: c, type: http, server: 127.0.0.1, port: 3}
proxy-groups:
- {name: Pick, type: select, proxies: [a, b]}
- {name: Outer, type: select, proxies: [c, Pick]}
rules:
- MATCH,Outer
)";

class NodeSwitchTest : public cmd_testing::ProfileOpsTest {
 protected:
  void SetUp() override {
    ProfileOpsTest::SetUp();
    IProfiles list;
    list.current = TriStr("A");
    list.items = {item("A", "local", "A.yaml")};
    use_profiles(list, {{"A.yaml", kGroups}});
    ASSERT_EQ(invoke("enhance_profiles", "{}"), ipc_testing::resolved(R"({"status":"valid"})"));
  }
  std::string now_of(const std::string& group) {
    auto client = lifecycle->client();
    auto record = run([client, group]() -> runtime::Task<Result<mihomo::Proxy>> {
      co_return co_await client->get_proxy_by_name(group);
    });
    return record.ok() ? record->now.value_or("") : "error: " + record.error().message();
  }
  std::vector<std::pair<std::string, std::string>> selected() {
    std::vector<std::pair<std::string, std::string>> out;
    const IProfiles list = committed();
    for (const PrfSelected& entry : (*list.items)[0].selected.value_or(std::vector<PrfSelected>{})) {
      out.emplace_back(entry.name->str(), entry.now->str());
    }
    return out;
  }
  // The chains of the core's open connections, each joined by "<".
  std::vector<std::string> open_chains() {
    auto client = lifecycle->client();
    auto listed =
        run([client]() -> runtime::Task<Result<mihomo::Connections>> { co_return co_await client->get_connections(); });
    std::vector<std::string> out;
    if (!listed.ok()) return {"error: " + listed.error().message()};
    for (const mihomo::Connection& connection : listed->connections.value_or(std::vector<mihomo::Connection>{})) {
      out.push_back(fmt::format("{}", fmt::join(connection.chains, "<")));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool eventually_open(const std::vector<std::string>& expected) {
    for (int i = 0; i < 400; ++i) {
      if (open_chains() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void close_all() {
    auto client = lifecycle->client();
    run([client]() -> runtime::Task<void> { (void)co_await client->close_all_connections(); });
  }
};

TEST_F(NodeSwitchTest, ChoiceReachesCoreAndProfileAndTheUnusedGroupIsPointedAt) {
  auto desktop = desktop::testing::RecordingDesktop::install();
  EXPECT_EQ(invoke("switch_proxy_node", R"({"groupName":"Pick","proxyName":"b","unfix":false})"),
            ipc_testing::resolved("null"));
  EXPECT_EQ(now_of("Pick"), "b");
  EXPECT_EQ(now_of("Outer"), "Pick");
  EXPECT_THAT(selected(), ElementsAre(std::pair<std::string, std::string>{"Pick", "b"},
                                      std::pair<std::string, std::string>{"Outer", "Pick"}));
  EXPECT_EQ(saved(), committed());
  EXPECT_THAT(desktop->calls(), ElementsAre("rebuild_tray_menu"));

  // A tray that cannot follow is warned about; the switch stands.
  desktop->fail_tray = true;
  EXPECT_EQ(invoke("switch_proxy_node", R"({"groupName":"Pick","proxyName":"a","unfix":false})"),
            ipc_testing::resolved("null"));
  EXPECT_EQ(now_of("Pick"), "a");
  EXPECT_THAT(log_lines(),
              Contains("WARN [Tray] Failed to refresh tray after switching proxy: tray menu cannot be built"));
  handle::Handle::global().set_desktop(nullptr);
}

TEST_F(NodeSwitchTest, RefusedSelectionRecordsNothing) {
  const ipc_testing::Delivery reply =
      invoke("switch_proxy_node", R"({"groupName":"Nowhere","proxyName":"b","unfix":false})");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_THAT(reply.json, ::testing::StartsWith(R"({"detail":)"));
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(invoke("switch_proxy_node", R"({"groupName":"Pick","proxyName":"b","unfix":"true"})").kind,
            ipc_testing::Delivery::Kind::Reject);
  EXPECT_EQ(now_of("Pick"), "a");
}

TEST_F(NodeSwitchTest, AutoCloseEndsOnlyConnectionsThroughTheReplacedMember) {
  standin_test::LocalHttpServer picked_origin;
  standin_test::LocalHttpServer outer_origin;
  const unsigned short mixed = standin_test::free_port();
  run([mixed]() -> runtime::Task<void> {
    Draft<IClashTemp> clash = co_await Config::clash();
    clash.edit_draft(
        [&](IClashTemp& record) { record.mapping.insert(yaml::YamlValue("mixed-port"), yaml::YamlValue(mixed)); });
    clash.apply();
    Draft<IKestrin> settings = co_await Config::kestrin();
    settings.edit_draft([](IKestrin& record) { record.auto_close_connection = true; });
    settings.apply();
  });
  const std::string routed = fmt::format(R"(proxies:
- {{name: a, type: http, server: 127.0.0.1, port: 1}}
- {{name: b, type: http, server: 127.0.0.1, port: 2}}
- {{name: c, type: http, server: 127.0.0.1, port: 3}}
proxy-groups:
- {{name: Pick, type: select, proxies: [a, b]}}
- {{name: Outer, type: select, proxies: [c, Pick]}}
rules:
- DST-PORT,{},Pick
- MATCH,Outer
)",
                                         picked_origin.port());
  use_profiles(committed(), {{"A.yaml", routed}});
  ASSERT_EQ(invoke("enhance_profiles", "{}"), ipc_testing::resolved(R"({"status":"valid"})"));

  const std::string proxy = fmt::format("http://127.0.0.1:{}", mixed);
  auto hold = [&](unsigned short port) {
    return std::thread([proxy, port] {
      standin_test::run_to_exit("/usr/bin/curl",
                                {"-s", "--max-time", "10", "-x", proxy, fmt::format("http://127.0.0.1:{}/hold", port)});
    });
  };
  std::thread through_pick = hold(picked_origin.port());
  std::thread through_outer = hold(outer_origin.port());
  const bool both_open = eventually_open({"a<Pick", "c<Outer"});
  EXPECT_TRUE(both_open) << ::testing::PrintToString(open_chains());
  if (!both_open) close_all();

  EXPECT_EQ(invoke("switch_proxy_node", R"({"groupName":"Pick","proxyName":"b","unfix":false})"),
            ipc_testing::resolved("null"));
  through_pick.join();
  EXPECT_TRUE(eventually_open({"c<Outer"})) << ::testing::PrintToString(open_chains());
  close_all();
  through_outer.join();
}

}  // namespace
}  // namespace cmd
