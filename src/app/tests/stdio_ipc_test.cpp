// The built client as a black box over the stdio transport: JSON lines in,
// replies, channel messages and events out, with the stand-in core as its
// sidecar, on a temporary home.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <thread>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// SetUp waits for this exact log line, so the tests that follow talk to a client whose core is
// already up.
constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";

class StdioIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One port goes into both files, so kestrin.yaml and config.yaml agree on the mixed port.
    const std::uint16_t mixed = free_port();
    write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\n");
    write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                                  "\nsocks-port: " + std::to_string(free_port()) +
                                                  "\nport: " + std::to_string(free_port()) + "\n");
    child = client.start_stdio();
    // A fatal failure in SetUp skips the test body; the message then carries what the client
    // printed.
    ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  }

  // The next line of the call `id` (events and other calls are skipped).
  std::string answer_of(int id) { return answer_of_text(std::to_string(id)); }

  // The next line answering `id`, given as JSON text.
  std::string answer_of_text(const std::string& id) {
    // The comma closes the number, so waiting for id 1 does not take a line of id 10. The match
    // needs id to be the first member, written without spaces.
    const std::string prefix = "{\"id\":" + id + ",";
    for (;;) {
      std::string line = ClientHome::read_line(child, buffer);
      // An empty line also ends the wait, so the caller's comparison fails instead of the loop
      // running on.
      if (line.empty() || line.starts_with(prefix)) return line;
      seen.push_back(line);
    }
  }

  // The command and args are pasted in unescaped: both must already be valid inside JSON, and args
  // may be any JSON text, such as null.
  std::string call(int id, const std::string& command, const std::string& args = "{}") {
    ClientHome::send_line(child,
                          "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + command + "\",\"args\":" + args + "}");
    return answer_of(id);
  }

  ClientHome client;
  ClientHome::StdioChild child;
  std::string buffer;
  std::vector<std::string> seen;
};

TEST_F(StdioIpcTest, CallsChannelsAndEventsTravelAsJsonLines) {
  EXPECT_EQ(call(1, "get_sidecar_failure"), R"({"id":1,"ok":true,"value":{"revision":0,"detail":null}})");
  EXPECT_EQ(call(2, "get_proxies"), R"({"id":2,"ok":false,"error":"Command get_proxies not found"})");
  // Only the capital G differs from call 1, so command names are matched by case.
  EXPECT_EQ(call(3, "Get_sidecar_failure"), R"({"id":3,"ok":false,"error":"Command Get_sidecar_failure not found"})");

  const std::string record = read_text(client.home() / "singleton-instance.json");
  const auto port = boost::json::parse(record).as_object().at("port").as_int64();
  EXPECT_EQ(call(4, "get_embedded_server_port"), "{\"id\":4,\"ok\":true,\"value\":" + std::to_string(port) + "}");

  const auto version = boost::json::parse(call(5, "plugin:mihomo|get_version"));
  EXPECT_EQ(version.at("ok"), true) << version;
  EXPECT_EQ(version.at("value").at("meta"), true) << version;

  const auto state = boost::json::parse(call(6, "get_runtime_state"));
  EXPECT_EQ(state.at("value").at("mode"), "Sidecar") << state;
  // The member count is pinned: a field added to the runtime state has to be counted here as well.
  EXPECT_EQ(state.at("value").as_object().size(), 10u) << state;

  EXPECT_EQ(call(7, "take_service_repair_notice"), R"({"id":7,"ok":true,"value":false})");
  EXPECT_EQ(call(8, "sync_runtime_providers", "null"), R"({"id":8,"ok":true,"value":null})");

  // A core stream answers its id, then sends the core's messages on the channel.
  EXPECT_THAT(call(9, "plugin:mihomo|ws_memory", R"({"onMessage":"__CHANNEL__:31"})"),
              StartsWith(R"({"id":9,"ok":true,"value":)"));
  // A channel message carries the id of the call that opened it, so the same prefix finds it. The
  // reply was consumed by call(9), and this second read gets the first message.
  EXPECT_THAT(answer_of(9), StartsWith(R"({"id":9,"channel":31,"message":{"inuse":)"));
  EXPECT_THAT(call(10, "plugin:mihomo|ws_memory", R"({"onMessage":"31"})"),
              HasSubstr("invalid channel value `31`, expected a string in the `__CHANNEL__:ID` format"));

  // The core's start reached the front end as run-state events.
  EXPECT_THAT(
      seen, ::testing::Contains(StartsWith(R"({"event":"kestrin://run-state-changed","payload":{"mode":"Sidecar",)")));

  EXPECT_EQ(client.stop_stdio(child), 0);
}

TEST_F(StdioIpcTest, CallsThatDoNotParseAreRefusedUnderTheCallersIdAndOthersDroppedOnce) {
  // The brackets balance, which leaves the depth of 1000 as the only unusual thing about this
  // value.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  const std::string refused_prefix = R"("ok":false,"error":)";
  // The id is kept as text because 1e400 fits no integer type and has to come back as it was
  // written. The line for id 13 gives its length, 54, since its NUL byte would otherwise end the
  // string early.
  struct Case {
    std::string line;
    std::string id;
  } cases[] = {
      {R"({"id":11,"cmd":"get_sidecar_failure","args":{"a":)" + deep + "}}", "11"},
      {"{\"id\":12,\"cmd\":\"get_sidecar_failure\",\"args\":{\"a\":\"\xff\"}}", "12"},
      {std::string("{\"id\":13,\"cmd\":\"get_sidecar_failure\",\"args\":{\"a\":\"\0\"}}", 54), "13"},
      {R"({"id":1e400,"cmd":"get_sidecar_failure"})", "1e400"},
  };
  for (const Case& test : cases) {
    ClientHome::send_line(child, test.line);
    EXPECT_THAT(answer_of_text(test.id), HasSubstr(refused_prefix)) << test.id;
  }
  // This line has no id to answer under. Call 14 then reads up to its own reply, so a stray answer
  // to this line sent before it would land in seen, where the next check looks.
  ClientHome::send_line(child, "{\"cmd\":\"get_sidecar_failure\",\"args\":" + deep + "}");
  EXPECT_EQ(call(14, "get_sidecar_failure"), R"({"id":14,"ok":true,"value":{"revision":0,"detail":null}})");
  EXPECT_THAT(seen, ::testing::Not(::testing::Contains(StartsWith(R"({"id":null)"))));
  ASSERT_TRUE(client.wait_for_log("whose id cannot be read"));
  // Exactly one entry shows that the four refused calls above did not log this message too.
  EXPECT_EQ(client.log_lines_with("whose id cannot be read").size(), 1u);
  EXPECT_EQ(client.stop_stdio(child), 0);
}

TEST_F(StdioIpcTest, AnUnknownCommandIsRefusedBeforeItsArgumentAndAnOversizedCallUnread) {
  // 100 MiB is 104857600 bytes, well over the 67108864 the client names as its limit.
  const std::string huge(100 * 1024 * 1024, 'a');
  // The line is far larger than a pipe holds, so it is written on a thread of its own while the
  // test reads the answer. The join before the next send keeps two lines from mixing.
  std::jthread unknown(
      [&] { ClientHome::send_line(child, R"({"id":21,"cmd":"no_such_command","args":{"text":")" + huge + R"("}})"); });
  // This line is over the size limit as well, yet the error names the command: the name is judged
  // first.
  EXPECT_EQ(answer_of(21), R"({"id":21,"ok":false,"error":"Command no_such_command not found"})");
  unknown.join();
  std::jthread oversized([&] {
    ClientHome::send_line(child, R"({"id":22,"cmd":"get_sidecar_failure","args":{"text":")" + huge + R"("}})");
  });
  EXPECT_EQ(answer_of(22), R"({"id":22,"ok":false,"error":"a call is larger than 67108864 bytes"})");
  oversized.join();
  // A normal answer here shows that the rest of the oversized line was not taken for further
  // calls.
  EXPECT_EQ(call(23, "get_sidecar_failure"), R"({"id":23,"ok":true,"value":{"revision":0,"detail":null}})");
  EXPECT_EQ(client.stop_stdio(child), 0);
}

}  // namespace
}  // namespace app_testing
