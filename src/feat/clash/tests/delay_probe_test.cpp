// The delay test against loopback servers, directly and through the
// stand-in core's mixed port.
#include <gtest/gtest.h>

#include <chrono>

#include "asio/testing/free_port.hpp"
#include "config/config.hpp"
#include "feat/clash/delay_probe.hpp"
#include "feat/clash/test_delay.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "runtime/runtime.hpp"
#include "utils/network/builtin_roots.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/testing/temp_home.hpp"

namespace clash {
namespace {

using network::testing::RecordingProxy;
using network::testing::respond;
using network::testing::ServerTls;
using network::testing::SubscriptionServer;
using network::testing::TestAuthority;

using asio_testing::free_port;

// One authority for the whole binary: the probes' TLS configuration is built
// once per process from the roots in place at that moment.
const TestAuthority& authority() {
  // Built on the first call and kept until the process ends, so the roots installed by
  // SetUpTestSuite and the certificates of the TLS servers below come from one and the same
  // authority.
  static const TestAuthority instance;
  return instance;
}

// Gives each test its own runtime and drives the delay coroutines to completion on the test's
// thread. `measure` goes through the settings and the URL parser, while `probe` hands over a
// scheme, proxy port and host that are already decided.
class DelayTest : public TempHomeTest {
 protected:
  // Runs once before the first test of the suite, and so before any probe here can build its TLS
  // configuration.
  static void SetUpTestSuite() { network::replace_builtin_roots(authority().ca_pem()); }
  void TearDown() override {
    // set_route does its work on `rt`, so it has to come before the shutdown. The base class tears
    // down last, when the runtime has already been stopped.
    set_route(false, std::nullopt);
    rt.shutdown();
    TempHomeTest::TearDown();
  }

  Result<std::uint32_t> probe(bool https, std::optional<std::uint16_t> proxy, std::string host, std::uint16_t port,
                              std::string url) {
    return rt.handle().block_on(delay_probe(https, proxy, std::move(host), port, std::move(url)));
  }
  Result<std::uint32_t> measure(std::string url, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return rt.handle().block_on(test_delay(std::move(url), limit));
  }
  // The settings the measurement reads: system proxy on/off and its port.
  void set_route(bool system_proxy, std::optional<std::uint16_t> mixed_port) {
    // An empty `mixed_port` is stored as it is, which clears the port set by an earlier call;
    // TearDown relies on this.
    rt.handle().block_on([=]() -> runtime::Task<void> {
      Draft<IKestrin> settings = co_await Config::kestrin();
      settings.edit_draft([&](IKestrin& record) {
        record.enable_system_proxy = system_proxy;
        record.kestrin_mixed_port = mixed_port;
      });
      settings.apply();
    });
  }

  runtime::Runtime rt = runtime::Runtime::build().value();
};

TEST_F(DelayTest, DirectTlsEndsWithTheHandshakeAndSendsNoRequest) {
  SubscriptionServer server(ServerTls::Modern, &authority());
  Result<std::uint32_t> delay = measure(server.url("/generate_204"));
  ASSERT_TRUE(delay.ok()) << delay.error().chain();
  // Even a loopback handshake that takes less than a millisecond has to report at least 1.
  EXPECT_GE(*delay, 1u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DelayTest, DirectPlainHttpSendsHeadOfTheRoot) {
  SubscriptionServer server;
  server.route("/", respond("", 204));
  // Only "/" has a route: the path and query of the measured address must not reach the server on
  // a direct connection.
  Result<std::uint32_t> delay = measure(server.url("/some/path?x=1"));
  ASSERT_TRUE(delay.ok()) << delay.error().chain();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "HEAD");
  EXPECT_EQ(server.requests()[0].target, "/");
  EXPECT_EQ(server.requests()[0].header("Host"), "127.0.0.1");
}

TEST_F(DelayTest, ThroughTheProxyTheRequestLineCarriesTheParsedUrl) {
  SubscriptionServer server;
  server.route("/Path", respond("", 204));
  RecordingProxy proxy;
  set_route(true, proxy.port());
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/Path#part";
  Result<std::uint32_t> delay = measure(url);
  ASSERT_TRUE(delay.ok()) << delay.error().chain();
  EXPECT_EQ(proxy.requests(),
            std::vector<std::string>{"HEAD http://127.0.0.1:" + std::to_string(server.port()) + "/Path"});
}

TEST_F(DelayTest, ThroughTheStandInMixedPort) {
  SubscriptionServer plain;
  plain.route("/", respond("", 204));
  SubscriptionServer tls(ServerTls::Modern, &authority());
  // The port is picked first because both the core's configuration text and the settings have to
  // name the same one.
  const std::uint16_t mixed = free_port();
  proxy_view_testing::StandInCore core("mixed-port: " + std::to_string(mixed) + "\n");
  set_route(true, mixed);

  Result<std::uint32_t> over_tls = measure(tls.url("/generate_204"));
  ASSERT_TRUE(over_tls.ok()) << over_tls.error().chain();
  Result<std::uint32_t> over_plain = measure(plain.url("/"));
  ASSERT_TRUE(over_plain.ok()) << over_plain.error().chain();
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(plain.requests()[0].method, "HEAD");
  // The measurement ends with the handshake on this route too, so the TLS server sees a connection
  // but no request.
  EXPECT_TRUE(tls.requests().empty());
}

TEST_F(DelayTest, AProxyThatRefusesTheTunnel) {
  SubscriptionServer not_a_proxy;
  not_a_proxy.route("/", respond("no", 403));
  // `probe` is used so that the proxy port can be given without touching the settings. The server
  // answers as an ordinary web server and opens no tunnel, so the failure has to come from the
  // CONNECT step, before any TLS.
  Result<std::uint32_t> delay = probe(true, not_a_proxy.port(), "example.com", 443, "https://example.com/");
  ASSERT_FALSE(delay.ok());
  EXPECT_EQ(delay.error().message(), "Proxy CONNECT failed");
}

TEST_F(DelayTest, ASilentServerReachesTheLimitWithoutAnError) {
  SubscriptionServer server;
  network::testing::Route silent = respond("");
  silent.silent = true;
  server.route("/", silent);
  // A short limit in place of the default ten seconds, since this test has to wait it out in full.
  Result<std::uint32_t> delay = measure(server.url("/"), std::chrono::milliseconds(300));
  ASSERT_TRUE(delay.ok()) << delay.error().chain();
  // Running out of time is a successful result with a marker value; callers have to compare with
  // kUnreachableDelay and can't rely on ok() alone.
  EXPECT_EQ(*delay, kUnreachableDelay);
}

TEST_F(DelayTest, FailuresAreErrors) {
  // Nothing listens on this port, so the connection is refused at once. The cases after it fail
  // later, in a TLS handshake with a plain HTTP server, and earlier, in the URL, before there is a
  // host to connect to.
  const std::uint16_t closed = free_port();
  Result<std::uint32_t> refused = measure("http://127.0.0.1:" + std::to_string(closed) + "/");
  EXPECT_FALSE(refused.ok());
  SubscriptionServer plain;
  Result<std::uint32_t> not_tls = measure("https://127.0.0.1:" + std::to_string(plain.port()) + "/");
  EXPECT_FALSE(not_tls.ok());
  Result<std::uint32_t> no_host = measure("mailto:someone@example.com");
  ASSERT_FALSE(no_host.ok());
  EXPECT_EQ(no_host.error().message(), "Invalid URL: no host");
}

}  // namespace
}  // namespace clash
