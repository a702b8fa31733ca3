// The command family's dispatch and argument decoding; no core is running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <boost/json/parse.hpp>

#include "client_harness.hpp"

namespace mihomo_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace bj = boost::json;

// Commands go through the dispatcher to a client whose port has no listener, so the error text
// shows how far each one got. A text starting with "invalid args" comes from argument decoding,
// while "error sending request: " means the arguments were accepted and the HTTP client failed.
// Tests with JSON arguments go through refusal(); those that need a bytes payload, an unknown name
// or no client build an Invocation themselves. Each test gets a fresh fixture, so controller and
// secret updates do not leak from one to the next.
class CommandDispatchTest : public ::testing::Test {
 protected:
  // Nothing listens on the port: a command that gets past its arguments
  // fails in the HTTP client.
  Client client{tcp_config(standin_test::free_port(), std::nullopt)};

  // Success is folded in as "ok: " plus the reply, so one string comparison also catches a command
  // that unexpectedly succeeds. `args` must be valid JSON, since parse throws otherwise.
  std::string refusal(const std::string& name, const std::string& args) {
    auto reply = client.call(name, bj::parse(args));
    return reply.ok() ? "ok: " + *reply : reply.error().message();
  }
};

TEST_F(CommandDispatchTest, NamesMatchExactly) {
  EXPECT_EQ(mihomo::command_names().size(), 39u);
  EXPECT_EQ(mihomo::command_names().front(), "update_controller");
  EXPECT_EQ(mihomo::command_names().back(), "clear_all_ws_connections");
  for (const char* name : {"Get_version", "get_version ", "get_versio", "ws_logs2", ""}) {
    // An unknown name is reported by the false return alone. If the dispatcher also resolved the
    // call, this callback would fail the test.
    mihomo::Invocation call{name, bj::object{}, {}, [](mihomo::CommandReply) { ADD_FAILURE() << "answered"; }};
    EXPECT_FALSE(mihomo::invoke_handler(client.shared(), std::move(call))) << name;
  }
}

struct ArgCase {
  const char* command;
  const char* args;
  const char* text;  // the whole refusal, or its start when it ends in "..."
};

// An absent key and a present key with a bad value give different texts: `{}` yields "missing
// required key", while `"connectionId":null` yields "invalid type: null". In the other rows the
// value is present but does not fit, such as 70000 for a port, which exceeds 65535, or "Warning"
// with a capital letter.
TEST_F(CommandDispatchTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  for (const auto& c : std::vector<ArgCase>{
           {"delay_group", R"({"groupName":"g","testUrl":"u","timeout":1})",
            "invalid args `keepFixed` for command `delay_group`: command delay_group missing required key keepFixed"},
           {"delay_group", R"({"groupName":"g","testUrl":"u","timeout":1.5,"keepFixed":true})",
            "invalid args `timeout` for command `delay_group`: ..."},
           {"update_controller", R"({"host":"h","port":70000})",
            "invalid args `port` for command `update_controller`: ..."},
           {"update_controller", R"({"port":"9090"})", "invalid args `port` for command `update_controller`: ..."},
           {"upgrade_core", R"({"channel":"beta","force":false})",
            "invalid args `channel` for command `upgrade_core`: ..."},
           {"ws_logs", R"({"onMessage":"c"})",
            "invalid args `level` for command `ws_logs`: command ws_logs missing required key level"},
           {"ws_logs", R"({"level":"Warning","onMessage":"c"})", "invalid args `level` for command `ws_logs`: ..."},
           {"ws_disconnect", R"({"id":"not-a-uuid"})", "invalid args `id` for command `ws_disconnect`: ..."},
           {"patch_base_config", R"({})",
            "invalid args `data` for command `patch_base_config`: command patch_base_config missing required key data"},
           {"close_connection", R"({"connectionId":null})",
            "invalid args `connectionId` for command `close_connection`: invalid type: null, expected a string"},
       }) {
    std::string text = refusal(c.command, c.args);
    std::string expected = c.text;
    if (expected.size() > 3 && expected.substr(expected.size() - 3) == "...") {
      EXPECT_THAT(text, StartsWith(expected.substr(0, expected.size() - 3))) << c.command << " " << c.args;
      // The size without the dots is the prefix length, so the reply must carry at least one
      // character of detail after it.
      EXPECT_GT(text.size(), expected.size() - 3) << c.command;
    } else {
      EXPECT_EQ(text, expected) << c.command << " " << c.args;
    }
  }
  // The refused update changed nothing.
  EXPECT_EQ(client.mihomo().load_state()->config.external_host, "127.0.0.1");
}

// 4294967295 is 2^32 - 1, the largest 32-bit unsigned value, and must still be accepted as a
// timeout. An explicit null for `data` passes too, although leaving the key out is refused.
TEST_F(CommandDispatchTest, AcceptedArgumentsReachTheClient) {
  // These get past their arguments and fail only at the missing core.
  for (const auto& [command, args] : std::vector<std::pair<const char*, const char*>>{
           {"upgrade_core", R"({"channel":"alpha","force":false})"},
           {"patch_base_config", R"({"data":null})"},
           {"delay_group", R"({"groupName":"g","testUrl":"u","timeout":4294967295,"keepFixed":false})"}}) {
    EXPECT_THAT(refusal(command, args), StartsWith("error sending request: ")) << command;
  }
  // get_version reads no keyed argument, so a bytes payload does not stop it.
  mihomo::Invocation raw{"get_version", mihomo::RawPayload{{1, 2, 3}}, {}, {}};
  std::promise<mihomo::CommandReply> answer;
  auto reply = answer.get_future();
  raw.resolve = [&answer](mihomo::CommandReply r) { answer.set_value(std::move(r)); };
  // True means that the name was found. The outcome arrives separately through `resolve`, here as
  // a send error.
  ASSERT_TRUE(mihomo::invoke_handler(client.shared(), std::move(raw)));
  EXPECT_THAT(reply.get().error().message(), StartsWith("error sending request: "));
}

TEST_F(CommandDispatchTest, BytesPayloadRefusesKeyedArguments) {
  std::promise<mihomo::CommandReply> answer;
  auto reply = answer.get_future();
  mihomo::Invocation raw{"close_connection", mihomo::RawPayload{{1}}, {}, [&answer](mihomo::CommandReply r) {
                           answer.set_value(std::move(r));
                         }};
  ASSERT_TRUE(mihomo::invoke_handler(client.shared(), std::move(raw)));
  EXPECT_EQ(reply.get().error().message(),
            "invalid args `connectionId` for command `close_connection`: command close_connection expected a value "
            "for key connectionId but the IPC call used a bytes payload");
}

// An update replaces the whole setting instead of merging: sending the port alone clears the host,
// and sending the host alone clears the port.
TEST_F(CommandDispatchTest, ControllerAndSecretUpdatesRemoveWhatIsAbsent) {
  EXPECT_EQ(refusal("update_controller", R"({"port":9091})"), "ok: null");
  EXPECT_FALSE(client.mihomo().load_state()->config.external_host);
  EXPECT_EQ(refusal("get_version", "{}"), "Missing external_host parameter");
  // The host is still missing here, yet the error names `onMessage`, so the channel is resolved
  // before the controller address is needed.
  EXPECT_EQ(refusal("ws_traffic", R"({"onMessage":"c"})"),
            "invalid args `onMessage` for command `ws_traffic`: no "
            "channel facility is attached to this call");
  EXPECT_EQ(refusal("update_controller", R"({"host":"10.0.0.1"})"), "ok: null");
  auto state = client.mihomo().load_state();
  EXPECT_EQ(state->config.external_host, "10.0.0.1");
  EXPECT_FALSE(state->config.external_port);

  EXPECT_EQ(refusal("update_secret", R"({"secret":""})"), "ok: null");
  EXPECT_EQ(client.mihomo().load_state()->config.secret, "");
  EXPECT_EQ(refusal("update_secret", R"({"secret":null})"), "ok: null");
  EXPECT_FALSE(client.mihomo().load_state()->config.secret);
}

TEST_F(CommandDispatchTest, DisconnectOfAnUnknownStreamNamesTheId) {
  const std::string id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  EXPECT_EQ(refusal("ws_disconnect", R"({"id":")" + id + R"("})"), "Connection not found for the given id: " + id);
  // The id is parsed rather than compared as text: the upper-case form comes back in lower case. A
  // null `forceTimeout` is accepted.
  EXPECT_EQ(refusal("ws_disconnect", R"({"id":"67E55044-10B1-426F-9247-BB680E5FE0C8","forceTimeout":null})"),
            "Connection not found for the given id: " + id);
  EXPECT_EQ(refusal("clear_all_ws_connections", "{}"), "ok: null");
}

TEST_F(CommandDispatchTest, WithoutTheManagedClientEveryCommandIsRefused) {
  std::promise<mihomo::CommandReply> answer;
  auto reply = answer.get_future();
  mihomo::Invocation call{
      "get_version", bj::object{}, {}, [&answer](mihomo::CommandReply r) { answer.set_value(std::move(r)); }};
  // The name is known, so the call counts as handled even with a null client, and the refusal goes
  // through `resolve`.
  ASSERT_TRUE(mihomo::invoke_handler(nullptr, std::move(call)));
  EXPECT_THAT(reply.get().error().message(), HasSubstr("not set up for command `get_version`"));
}

}  // namespace
}  // namespace mihomo_test
