// get_proxy_view through the dispatcher, against the stand-in core.
#include <gtest/gtest.h>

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

  ipc_testing::Delivery invoke() {
    auto resolver = std::make_shared<RecordingResolver>();
    EXPECT_TRUE(dispatcher.dispatch(ipc_testing::call("get_proxy_view", "{}", resolver)));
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

}  // namespace
}  // namespace cmd
