#include <gtest/gtest.h>

#include <fstream>

#include "config/port_fallback.hpp"
#include "platform/tests/test_support.hpp"
#include "runtime/runtime.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/network/builtin_roots.hpp"
#include "utils/network/fetch.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/system_proxy.hpp"
#include "utils/network/tls_fallback.hpp"

namespace network {
namespace {

using testing::RecordingProxy;
using testing::redirect;
using testing::respond;
using testing::Route;
using testing::ServerTls;
using testing::set_system_proxy;
using testing::SubscriptionServer;
using testing::TestAuthority;

class FetchTest : public platform::testing::PlatformEnvTest {
 protected:
  void SetUp() override {
    auto built = runtime::Runtime::build({.logical_processors = 2});
    ASSERT_TRUE(built.ok());
    runtime_.emplace(std::move(*built));
  }
  void TearDown() override {
    replace_builtin_roots("");
    port::clear_mixed_port_fallback();
  }

  Result<FetchedText> text(std::string url, FetchOptions options = {}, UseBuiltinRoots roots = UseBuiltinRoots::No) {
    return runtime_->handle().block_on(fetch_text(std::move(url), std::move(options), roots));
  }
  Result<FetchedText> text_with_fallback(std::string url, FetchOptions options = {}) {
    return runtime_->handle().block_on(fetch_with_tls_fallback(std::move(url), std::move(options)));
  }
  Result<std::string> bytes(std::string url, std::uint64_t limit, ProxyRoute route = ProxyRoute::None) {
    return runtime_->handle().block_on(download_bytes(std::move(url), 10, limit, UseBuiltinRoots::No, route));
  }
  // The platform verifier trusts only this authority.
  void trust_in_platform(const TestAuthority& authority) {
    std::filesystem::path store = root_.path() / "platform" / "certificates" / "roots.pem";
    std::filesystem::create_directories(store.parent_path());
    std::ofstream(store) << authority.ca_pem();
  }

  std::optional<runtime::Runtime> runtime_;
};

TEST_F(FetchTest, CredentialsComeFromTheUrlAndLeaveIt) {
  SubscriptionServer server;
  server.route("/sub", respond("proxies: []"));
  struct Case {
    std::string userinfo;
    std::optional<std::string> authorization;
  };
  const Case cases[] = {
      {"user@", "Basic dXNlcjo="},
      {":secret@", std::nullopt},
      {"me%40home:pa%3Ass@", "Basic bWVAaG9tZTpwYTpzcw=="},
  };
  for (const Case& c : cases) {
    auto got = text(fmt::format("http://{}127.0.0.1:{}/sub", c.userinfo, server.port()));
    ASSERT_TRUE(got.ok()) << got.error().chain();
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.header("Authorization"), c.authorization) << c.userinfo;
    EXPECT_EQ(seen.target, "/sub");
    EXPECT_EQ(seen.header("User-Agent"), "tarnwell/v2.6.0");
  }
}

TEST_F(FetchTest, AnInvalidUserAgentFailsBeforeAnythingIsSent) {
  SubscriptionServer server;
  FetchOptions options;
  options.user_agent = "klient-\xC3\xA9";
  auto got = text(server.url("/sub"), options);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().chain(), "failed to parse header value");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchTest, TheBodyLimitHoldsExactly) {
  SubscriptionServer server;
  server.route("/full", respond(std::string(kTextBodyLimit, 'a')));
  Route over_limit = respond(std::string(kTextBodyLimit + 1, 'a'));
  over_limit.chunked = true;
  server.route("/over", over_limit);
  auto full = text(server.url("/full"));
  ASSERT_TRUE(full.ok()) << full.error().chain();
  EXPECT_EQ(full->text.size(), kTextBodyLimit);
  auto over = text(server.url("/over"));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "Failed to read response body");
}

TEST_F(FetchTest, StatusIsNoFailureAndTheBodyIsDecodedByItsCharset) {
  SubscriptionServer server;
  server.route("/gbk", respond("\xC4\xE3\xBA\xC3", 404, {{"Content-Type", "text/plain; charset=gbk"}}));
  auto got = text(server.url("/gbk"));
  ASSERT_TRUE(got.ok()) << got.error().chain();
  EXPECT_EQ(got->status, 404);
  EXPECT_EQ(got->text, "\xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_EQ(got->headers.get("content-type"), "text/plain; charset=gbk");
}

TEST_F(FetchTest, TenRedirectsAreFollowedAndTheEleventhFails) {
  SubscriptionServer server;
  for (int i = 0; i < 11; ++i) {
    server.route(fmt::format("/r{}", i), redirect(fmt::format("/r{}", i + 1)));
  }
  server.route("/r10", respond("proxies: []"));
  auto ten = text(server.url("/r0"));
  ASSERT_TRUE(ten.ok()) << ten.error().chain();
  EXPECT_EQ(ten->text, "proxies: []");
  server.route("/r10", redirect("/r11"));
  server.route("/r11", respond("too far"));
  auto eleven = text(server.url("/r0"));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().message(), "Request failed");
}

TEST_F(FetchTest, ARedirectToAnotherOriginDropsTheCredentials) {
  SubscriptionServer target;
  target.route("/sub", respond("proxies: []"));
  SubscriptionServer first;
  first.route("/sub", redirect(target.url("/sub")));
  auto got = text(fmt::format("http://user:pw@127.0.0.1:{}/sub", first.port()));
  ASSERT_TRUE(got.ok()) << got.error().chain();
  EXPECT_TRUE(first.requests().back().header("Authorization").has_value());
  EXPECT_EQ(target.requests().back().header("Authorization"), std::nullopt);
}

TEST_F(FetchTest, SilentAndCutServersFailWithTheirPhase) {
  SubscriptionServer server;
  Route silent_route;
  silent_route.silent = true;
  server.route("/silent", silent_route);
  Route cut_route = respond(std::string(10000, 'x'));
  cut_route.cut_after = 100;
  server.route("/cut", cut_route);
  FetchOptions quick;
  quick.timeout_seconds = 1;
  auto silent = text(server.url("/silent"), quick);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().message(), "Request failed");
  auto cut = text(server.url("/cut"), quick);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "Failed to read response body");
}

TEST_F(FetchTest, AUrlWithoutSchemeFailsAtOnceForTextAndAsARequestForBytes) {
  auto got = text("127.0.0.1/sub");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().messages().size(), 1u);
  auto downloaded = bytes("127.0.0.1/sub", 10);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().message(), "Request failed");
}

TEST_F(FetchTest, DownloadsKeepTheirByteLimitAndRefuseFailedStatus) {
  SubscriptionServer server;
  server.route("/core.gz", respond(std::string(5000, 'z')));
  EXPECT_EQ(bytes(server.url("/core.gz"), 5000).value().size(), 5000u);
  auto over = bytes(server.url("/core.gz"), 4999);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().chain(), "response exceeded the 4999 byte limit");
  auto missing = bytes(server.url("/missing"), 5000);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain(), "request failed with status 404 Not Found");
}

TEST_F(FetchTest, EachRouteLeavesTheMachineItsOwnWay) {
  SubscriptionServer server;
  server.route("/sub", respond("proxies: []"));
  RecordingProxy proxy;
  const std::string through = fmt::format("GET {}", server.url("/sub"));
  platform::testing::ScopedEnv environment_proxy("http_proxy", proxy.url());

  FetchOptions options;
  ASSERT_TRUE(text(server.url("/sub"), options).ok());
  EXPECT_TRUE(proxy.requests().empty()) << "None ignores the environment's proxy";

  options.route = ProxyRoute::Localhost;
  port::set_mixed_port_fallback(proxy.port());
  ASSERT_TRUE(text(server.url("/sub"), options).ok());
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{through});

  options.route = ProxyRoute::System;
  set_system_proxy(0, fmt::format("127.0.0.1:{}", proxy.port()));
  ASSERT_TRUE(text(server.url("/sub"), options).ok());
  EXPECT_EQ(proxy.requests().size(), 1u) << "a system proxy that is off is not used";
  set_system_proxy(1, fmt::format("http=127.0.0.1:{};https=127.0.0.1:1", proxy.port()));
  ASSERT_TRUE(text(server.url("/sub"), options).ok());
  EXPECT_EQ(proxy.requests(), (std::vector<std::string>{through, through}));
  // The client's own default list leaves this machine out.
  set_system_proxy(1, fmt::format("127.0.0.1:{}", proxy.port()), "localhost;127.*;192.168.*;<local>");
  ASSERT_TRUE(text(server.url("/sub"), options).ok());
  EXPECT_EQ(proxy.requests().size(), 2u) << "a host the system proxy leaves out goes direct";
}

TEST_F(FetchTest, HttpsGoesThroughTheProxyAsATunnel) {
  TestAuthority authority;
  trust_in_platform(authority);
  SubscriptionServer server(ServerTls::Modern, &authority);
  server.route("/sub", respond("proxies: []"));
  RecordingProxy proxy;
  port::set_mixed_port_fallback(proxy.port());
  FetchOptions options;
  options.route = ProxyRoute::Localhost;
  auto got = text(server.url("/sub"), options);
  ASSERT_TRUE(got.ok()) << got.error().chain();
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{fmt::format("CONNECT 127.0.0.1:{}", server.port())});
}

TEST_F(FetchTest, ALegacyOnlyServerGetsTheLegacyTextAndNoRetry) {
  TestAuthority authority;
  trust_in_platform(authority);
  SubscriptionServer server(ServerTls::LegacyOnly, &authority);
  server.route("/sub", respond("proxies: []"));
  auto got = text_with_fallback(server.url("/sub"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), kLegacyTlsText);
  EXPECT_EQ(got.error().messages().at(1), "Request failed");
}

TEST_F(FetchTest, AServerOnlyTheBuiltinRootsTrustPassesOnTheRetry) {
  TestAuthority platform_authority;
  trust_in_platform(platform_authority);
  TestAuthority builtin_authority;
  replace_builtin_roots(builtin_authority.ca_pem());
  SubscriptionServer server(ServerTls::Modern, &builtin_authority);
  server.route("/sub", respond("proxies: []"));

  auto platform_only = text(server.url("/sub"));
  ASSERT_FALSE(platform_only.ok());
  EXPECT_TRUE(is_tls_error(platform_only.error())) << platform_only.error().chain();
  auto retried = text_with_fallback(server.url("/sub"));
  ASSERT_TRUE(retried.ok()) << retried.error().chain();
  EXPECT_EQ(retried->text, "proxies: []");

  FetchOptions insecure;
  insecure.accept_invalid_certs = true;
  EXPECT_TRUE(text_with_fallback(server.url("/sub"), insecure).ok()) << "nothing is checked";
}

}  // namespace
}  // namespace network
