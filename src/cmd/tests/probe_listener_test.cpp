/*
 * Checks how the probe_listener command judges an address and a list of transports. A port holder
 * occupies real ports, so conflict and availability come from the system and not from a stub.
 * Unusable addresses and empty lists resolve with the status invalid, while an unknown transport
 * is a rejection, because it already fails when the arguments are decoded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cmd/tests/command_fixture.hpp"
#include "core/listener/testing/port_holder.hpp"

namespace {

class ProbeListenerTest : public cmd_testing::CommandTest {
 protected:
  // transports is inserted as raw JSON, so a case can send an empty list or an unknown name.
  // Doubled braces are fmt's way of writing a single one.
  ipc_testing::Delivery probe(const std::string& address, const std::string& transports) {
    return invoke("probe_listener",
                  fmt::format(R"({{"request":{{"address":"{}","transports":{}}}}})", address, transports));
  }
};

TEST_F(ProbeListenerTest, APortAnotherProcessHoldsOnAllInterfacesConflictsOverTcp) {
  listener_testing::PortHolder holder("0.0.0.0", 0, {"tcp", "udp"});
  ASSERT_NE(holder.port(), 0);
  EXPECT_EQ(
      probe(fmt::format(" localhost:{} ", holder.port()), R"(["tcp","tcp","udp"])"),
      ipc_testing::resolved(fmt::format(R"({{"status":"conflict","port":{},"transport":"tcp"}})", holder.port())));
}

TEST_F(ProbeListenerTest, AnswersByRequest) {
  struct Case {
    std::string address;
    std::string transports;
    ipc_testing::Delivery reply;
  };
  const std::vector<Case> cases = {
      {"7897", R"(["tcp"])",
       ipc_testing::resolved(R"({"status":"invalid","message":"listener address must include a port"})")},
      {"127.0.0.1:7897", "[]",
       ipc_testing::resolved(R"({"status":"invalid","message":"listener transport list cannot be empty"})")},
      {"127.0.0.1:7897", R"(["sctp"])",
       ipc_testing::rejected(
           R"("invalid args `request` for command `probe_listener`: unknown variant `sctp`, expected `tcp` or `udp`")")},
  };
  for (const Case& c : cases) EXPECT_EQ(probe(c.address, c.transports), c.reply) << c.address << c.transports;
  std::uint16_t port = 0;
  {
    // Holding a port and letting it go at the end of the block yields a number that was free a
    // moment ago, for both transports.
    listener_testing::PortHolder released("127.0.0.1", 0, {"tcp", "udp"});
    port = released.port();
  }
  EXPECT_EQ(probe(fmt::format("127.0.0.1:{}", port), R"(["udp","tcp"])"),
            ipc_testing::resolved(R"({"status":"available"})"));
}

}  // namespace
