#include "core/listener/listener_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/listener/probe_request.hpp"
#include "core/listener/tcp_listeners.hpp"
#include "core/listener/testing/port_holder.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"

namespace listener {
namespace {

using listener_testing::PortHolder;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace ip = boost::asio::ip;
using T = ListenerTransport;

ListenerBinding binding(const char* address, std::uint16_t port, T transport, const char* label = "mixed") {
  return ListenerBinding{label, port, ip::make_address(address), transport};
}

// A port both transports had free a moment ago.
std::uint16_t released_port() {
  PortHolder holder("127.0.0.1", 0, {"tcp", "udp"});
  return holder.port();
}

TEST(ListenerProbeTest, PortsHeldByAnotherProcessConflictAndAreFreeOnceReleased) {
  struct Case {
    std::vector<std::string> held;
    T probed;
  };
  for (const Case& c : std::vector<Case>{{{"tcp"}, T::Tcp}, {{"udp"}, T::Udp}}) {
    std::uint16_t port = 0;
    {
      PortHolder holder("127.0.0.1", 0, c.held);
      port = holder.port();
      ASSERT_NE(port, 0);
      logging::testing::AppLog log;
      EXPECT_EQ(probe_bindings({binding("127.0.0.1", port, c.probed)}), ListenerProbeOutcome(Conflict{port, c.probed}));
      EXPECT_THAT(log.lines(),
                  Contains(StartsWith(fmt::format("WARN [Network] mixed cannot claim 127.0.0.1:{} over {}: ", port,
                                                  transport_name(c.probed)))));
    }
    EXPECT_EQ(probe_bindings({binding("127.0.0.1", port, T::Tcp), binding("127.0.0.1", port, T::Udp)}),
              ListenerProbeOutcome(Available{}));
  }
}

TEST(ListenerProbeTest, AWildcardListenerTakesTheSpecificAddressToo) {
  PortHolder holder("0.0.0.0", 0, {"tcp"});
  ASSERT_NE(holder.port(), 0);
  EXPECT_EQ(probe_bindings({binding("127.0.0.1", holder.port(), T::Tcp)}),
            ListenerProbeOutcome(Conflict{holder.port(), T::Tcp}));
}

TEST(ListenerProbeTest, TheListenerTableShowsWildcardListenersOnly) {
  PortHolder wildcard("0.0.0.0", 0, {"tcp"});
  PortHolder loopback("127.0.0.1", 0, {"tcp"});
  ASSERT_NE(wildcard.port(), 0);
  ASSERT_NE(loopback.port(), 0);
  Result<bool> on_wildcard = wildcard_tcp_listener(false, wildcard.port());
  Result<bool> on_loopback = wildcard_tcp_listener(false, loopback.port());
  QN_ASSERT_OK(on_wildcard);
  QN_ASSERT_OK(on_loopback);
  EXPECT_TRUE(*on_wildcard);
  EXPECT_FALSE(*on_loopback);
  PortHolder wildcard6("::", 0, {"tcp"});
  if (wildcard6.port() == 0) return;
  Result<bool> on_wildcard6 = wildcard_tcp_listener(true, wildcard6.port());
  QN_ASSERT_OK(on_wildcard6);
  EXPECT_TRUE(*on_wildcard6);
}

TEST(ListenerProbeTest, ABindingTwiceInOneListConflictsOnTheSecond) {
  const std::uint16_t port = released_port();
  ASSERT_NE(port, 0);
  for (T transport : {T::Tcp, T::Udp}) {
    EXPECT_EQ(probe_bindings({binding("127.0.0.1", port, transport), binding("127.0.0.1", port, transport)}),
              ListenerProbeOutcome(Conflict{port, transport}));
  }
  EXPECT_EQ(probe_bindings({}), ListenerProbeOutcome(Available{}));
}

TEST(ListenerProbeTest, ABoundPortNobodyServesIsTreatedAsFree) {
  PortHolder holder("127.0.0.1", 0, {"tcp-bound"});
  ASSERT_NE(holder.port(), 0);
  logging::testing::AppLog log;
  EXPECT_EQ(probe_bindings({binding("127.0.0.1", holder.port(), T::Tcp, "socks")}), ListenerProbeOutcome(Available{}));
  EXPECT_THAT(
      log.lines(),
      Contains(AllOf(StartsWith(fmt::format("INFO [Network] socks could not bind 127.0.0.1:{} (", holder.port())),
                     HasSubstr("), but nothing answers there; treating it as free"))));
}

TEST(ListenerProbeTest, AnAddressOfNoInterfaceIsInvalid) {
  auto outcome = probe_bindings({binding("203.0.113.7", 7897, T::Tcp)});
  ASSERT_TRUE(std::holds_alternative<Invalid>(outcome));
  EXPECT_THAT(std::get<Invalid>(outcome).message, StartsWith("mixed cannot listen on 203.0.113.7:7897 over TCP: "));
}

TEST(ProbeRequestTest, RefusedRequestsAreInvalidWithTheirMessage) {
  struct Case {
    std::string address;
    std::vector<T> transports;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"7897", {T::Tcp}, "listener address must include a port"},
      {"127.0.0.1:0", {T::Tcp}, "listener port must be between 1 and 65535"},
      {"localhost:0", {T::Tcp}, "listener port must be between 1 and 65535"},
      {"127.0.0.1:http", {T::Tcp}, "invalid listener port http"},
      {"127.0.0.1: 80", {T::Tcp}, "invalid listener port  80"},
      {"example.com:7897", {T::Tcp}, "invalid listener host example.com"},
      {" [nohost] :7897", {T::Tcp}, "invalid listener host nohost"},
      {"127.0.0.1:7897", {}, "listener transport list cannot be empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probe_request({c.address, c.transports}), ListenerProbeOutcome(Invalid{c.message})) << c.address;
  }
}

TEST(ProbeRequestTest, HostFormsReachTheSameListener) {
  PortHolder v4("127.0.0.1", 0, {"udp"});
  ASSERT_NE(v4.port(), 0);
  for (std::string address : {fmt::format(" LocalHost:{} ", v4.port()), fmt::format("127.0.0.1:+{}", v4.port()),
                              fmt::format("[127.0.0.1]:{}", v4.port())}) {
    EXPECT_EQ(probe_request({address, {T::Tcp, T::Tcp, T::Udp}}), ListenerProbeOutcome(Conflict{v4.port(), T::Udp}))
        << address;
  }
  PortHolder v6("::1", 0, {"udp"});
  if (v6.port() == 0) GTEST_SKIP() << "no IPv6 loopback";
  for (std::string address : {fmt::format("[::1]:{}", v6.port()), fmt::format("::1:{}", v6.port())}) {
    EXPECT_EQ(probe_request({address, {T::Udp}}), ListenerProbeOutcome(Conflict{v6.port(), T::Udp})) << address;
  }
}

}  // namespace
}  // namespace listener
