// get_proxy_view and get_current_node_view through the dispatcher, against
// the stand-in core.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "cmd/registration.hpp"
#include "core/notify/handle.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "runtime/runtime.hpp"

namespace cmd {
namespace {

using ipc_testing::RecordingResolver;

constexpr const char* kConfig = R"(mixed-port: 0
proxies:
- {name: one, type: http, server: 127.0.0.1, port: 1}
proxy-groups:
- {name: Pick, type: select, proxies: [one]}
)";

class ProxyViewCommandTest : public ::testing::Test {
 protected:
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher{rt.handle()};
  void SetUp() override { ASSERT_TRUE(register_commands(dispatcher).ok()); }
  void TearDown() override {
    handle::Handle::global().set_mihomo(nullptr);
    rt.shutdown();
  }

  ipc_testing::Delivery invoke(const char* command = "get_proxy_view", const char* args = "{}") {
    auto resolver = std::make_shared<RecordingResolver>();
    EXPECT_TRUE(dispatcher.dispatch(ipc_testing::call(command, args, resolver)));
    return resolver->wait_reply().value_or(ipc_testing::Delivery{});
  }
};

TEST_F(ProxyViewCommandTest, AnswersTheViewOfTheRunningCore) {
  proxy_view_testing::StandInCore core(kConfig);
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery reply = invoke();
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
  EXPECT_EQ(reply.json.rfind(R"({"schemaVersion":1,"orderSource":"fallback","providerState":"ready",)", 0), 0u)
      << reply.json;
  EXPECT_NE(reply.json.find(R"("name":"Pick","type":"Selector")"), std::string::npos) << reply.json;
}

TEST_F(ProxyViewCommandTest, AFailingProxiesRouteAnswersOnlyItsDetail) {
  proxy_view_testing::StandInCore core(
      kConfig, {}, R"([{"method":"GET","path":"/proxies","status":500,"body":"{\"message\":\"busy\"}"}])");
  handle::Handle::global().set_mihomo(core.client());
  EXPECT_EQ(invoke(), ipc_testing::rejected(R"({"detail":"Failed Response, busy"})"));
}

TEST_F(ProxyViewCommandTest, AStoppedCoreAnswersTheProxiesRequestsError) {
  std::shared_ptr<const mihomo::Mihomo> client;
  {
    proxy_view_testing::StandInCore core(kConfig);
    client = core.client();
  }
  handle::Handle::global().set_mihomo(client);
  const ipc_testing::Delivery reply = invoke();
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject) << reply.json;
  EXPECT_EQ(reply.json.rfind(R"({"detail":")", 0), 0u) << reply.json;
  EXPECT_EQ(reply.json.find("code"), std::string::npos) << reply.json;
}

TEST_F(ProxyViewCommandTest, RefusedProvidersGiveAViewWithoutThem) {
  proxy_view_testing::StandInCore core(
      kConfig, {}, R"([{"method":"GET","path":"/providers/proxies","status":500,"body":"{\"message\":\"no\"}"}])");
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery reply = invoke();
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
  EXPECT_NE(reply.json.find(R"("name":"Pick","type":"Selector")"), std::string::npos) << reply.json;
  EXPECT_NE(reply.json.find(R"("providers":[])"), std::string::npos) << reply.json;
}

constexpr const char* kChains = R"(mixed-port: 0
proxies:
- {name: one, type: http, server: 127.0.0.1, port: 1}
- {name: two, type: http, server: 127.0.0.1, port: 2}
proxy-groups:
- {name: Pick, type: select, proxies: [Auto, one]}
- {name: Auto, type: url-test, url: 'http://127.0.0.1:9/', interval: 3600, proxies: [two]}
- {name: Other, type: select, proxies: [two, one]}
)";

struct CardCase {
  const char* args;
  std::vector<std::string> with_members;  // groups, GLOBAL first, in the view's (name) order
  std::vector<std::string> records;       // names, in record id order
};

// The names of the groups answered with members, and of the records.
CardCase drawn(const char* args, const std::string& json) {
  boost::json::object view = boost::json::parse(json).as_object();
  CardCase out{args, {}, {}};
  std::vector<boost::json::value> groups(view["groups"].as_array().begin(), view["groups"].as_array().end());
  if (!view["global"].is_null()) groups.insert(groups.begin(), view["global"]);
  for (const boost::json::value& g : groups) {
    if (!g.at("members").as_array().empty()) out.with_members.emplace_back(g.at("name").as_string());
  }
  for (const auto& record : view["records"].as_object())
    out.records.emplace_back(record.value().at("name").as_string());
  return out;
}

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.args; }

class CurrentNodeViewCommandTest : public ProxyViewCommandTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CurrentNodeViewCommandTest, AnswersMembersAndRecordsAlongTheNamedGroupsChainOnly) {
  proxy_view_testing::StandInCore core(kChains);
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery reply = invoke("get_current_node_view", GetParam().args);
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve) << reply.json;
  const CardCase got = drawn(GetParam().args, reply.json);
  EXPECT_EQ(got.with_members, GetParam().with_members) << reply.json;
  EXPECT_EQ(got.records, GetParam().records) << reply.json;
  // Every group's header is there whatever the chain.
  for (const char* header : {R"("name":"Pick","type":"Selector","now":"Auto")", R"("name":"Auto","type":"URLTest")",
                             R"("name":"Other","type":"Selector","now":"two")", R"("global":{"name":"GLOBAL")"}) {
    EXPECT_NE(reply.json.find(header), std::string::npos) << header << "\n" << reply.json;
  }
  EXPECT_NE(reply.json.find(R"("standalone":[],"providers":[])"), std::string::npos) << reply.json;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, CurrentNodeViewCommandTest,
    ::testing::Values(CardCase{R"({"group":"Pick"})", {"Auto", "Pick"}, {"DIRECT", "one", "two"}},
                      CardCase{R"({"group":"Other"})", {"Other"}, {"DIRECT", "one", "two"}},
                      CardCase{R"({"group":"Auto"})", {"Auto"}, {"DIRECT", "two"}},
                      // The core's GLOBAL picks DIRECT, a node: the chain ends there.
                      CardCase{R"({"group":"GLOBAL"})", {"GLOBAL"}, {"DIRECT", "REJECT", "one", "two"}},
                      CardCase{R"({"group":"Gone"})", {}, {"DIRECT"}}, CardCase{R"({"group":null})", {}, {"DIRECT"}},
                      CardCase{"{}", {}, {"DIRECT"}}));

TEST_F(ProxyViewCommandTest, ACurrentNodeViewOfAGroupThatIsNoTextIsRefused) {
  proxy_view_testing::StandInCore core(kChains);
  handle::Handle::global().set_mihomo(core.client());
  const ipc_testing::Delivery reply = invoke("get_current_node_view", R"({"group":5})");
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject) << reply.json;
  EXPECT_EQ(reply.json.rfind(R"({"detail":")", 0), 0u) << reply.json;
}

}  // namespace
}  // namespace cmd
