// test_delay through the dispatcher: failures answer 10000 and log why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/tests/command_fixture.hpp"
#include "logging/testing/app_log.hpp"
#include "utils/network/testing/subscription_server.hpp"

namespace cmd {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class DelayCommandTest : public cmd_testing::CommandTest {};

TEST_F(DelayCommandTest, FailuresAnswerTheUnreachableValueAndLogTheirText) {
  // The log is captured from before the first call, so that the lines of all three failures are in
  // it.
  logging::testing::AppLog log;
  // Three ways to fail: a URL without a host, an empty one, and a port on which no server is
  // expected. Each resolves with 10000 instead of rejecting.
  EXPECT_EQ(invoke("test_delay", R"({"url":"mailto:someone@example.com"})"), ipc_testing::resolved("10000"));
  EXPECT_EQ(invoke("test_delay", R"({"url":""})"), ipc_testing::resolved("10000"));
  EXPECT_EQ(invoke("test_delay", R"({"url":"http://127.0.0.1:1/"})"), ipc_testing::resolved("10000"));
  const std::vector<std::string> lines = log.lines();
  EXPECT_THAT(lines, Contains(HasSubstr("ERROR [Cmd] get clash delay failed: Invalid URL: no host")));
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("get clash delay failed: ") != std::string::npos; }),
      3);
}

TEST_F(DelayCommandTest, AReachableServerAnswersItsDelay) {
  network::testing::SubscriptionServer server;
  server.route("/", network::testing::respond("", 204));
  const ipc_testing::Delivery reply = invoke("test_delay", R"({"url":")" + server.url("/") + R"("})");
  ASSERT_EQ(reply.kind, ipc_testing::Delivery::Kind::Resolve);
  // A value of 10000 would mean failure, so it is ruled out before the number is read.
  EXPECT_NE(reply.json, "10000");
  // Even a very quick local answer must count as at least 1, not 0.
  EXPECT_GE(std::stoul(reply.json), 1u);
}

// An absent url is rejected, whereas the empty one above resolves with 10000.
TEST_F(DelayCommandTest, AMissingUrlIsRefusedBeforeTheBody) {
  EXPECT_EQ(invoke("test_delay", "{}").kind, ipc_testing::Delivery::Kind::Reject);
}

}  // namespace
}  // namespace cmd
