/*
 * Runs Fetch against test servers whose certificates come from test authorities. The fixture
 * writes its own authority's certificate under the temporary root so that the shared server is
 * trusted. Each test sets up routes, then compares the outcome as text or looks at the requests
 * the server recorded.
 */
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "setup/preset/subscription.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "utils/network/testing/test_authority.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

using network::testing::redirect;
using network::testing::respond;
using network::testing::ServerTls;
using network::testing::SubscriptionServer;
using network::testing::TestAuthority;

// These texts repeat the ones Fetch returns, so a changed message has to be changed here too.
constexpr std::string_view kExchangeFailed = "无法直连订阅，请检查网络、HTTPS 证书和订阅地址。";
constexpr std::string_view kReadFailed = "订阅读取失败或超过 4 MiB。";

std::string gzip(const std::string& text) {
  // Window bits of 31 mean a 15-bit window plus 16 for the gzip wrapper. deflateBound makes the
  // buffer large enough for a single deflate call to finish, and total_out then cuts it to the
  // real size.
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class FetchTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    std::filesystem::create_directories(root / "platform" / "certificates");
    std::ofstream(root / "platform" / "certificates" / "roots.pem") << authority.ca_pem();
  }
  // Turns both outcomes into text, so a test that expects a refusal shows the accepted size when
  // it fails.
  std::string error_of(const std::string& url) {
    auto body = preset::Fetch(url);
    if (body.ok()) return "accepted " + std::to_string(body->size()) + " bytes";
    return body.error().message();
  }

  // Declared before the server, which takes its address: members are built in this order and
  // destroyed in reverse.
  TestAuthority authority;
  SubscriptionServer server{ServerTls::Modern, &authority};
};

TEST_F(FetchTest, SendsOnlyItsUserAgentAndAnnouncesGzip) {
  server.route("/free.yaml", respond("proxies: []\n"));
  auto body = preset::Fetch(server.url("/free.yaml"));
  QN_ASSERT_OK(body);
  EXPECT_EQ(*body, "proxies: []\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "tarnwell/v2.6.0");
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip");
}

TEST_F(FetchTest, BodyLimitCountsDecodedBytes) {
  server.route("/exact", respond(std::string(preset::kMaxBodyBytes, 'a')));
  server.route("/over", respond(std::string(preset::kMaxBodyBytes + 1, 'a')));
  // Repeated letters compress to far less than the limit, so this refusal shows that unpacked
  // bytes are counted.
  server.route("/gzip-over",
               respond(gzip(std::string(preset::kMaxBodyBytes + 1, 'a')), 200, {{"Content-Encoding", "gzip"}}));
  EXPECT_EQ(error_of(server.url("/exact")), "accepted 4194304 bytes");
  EXPECT_EQ(error_of(server.url("/over")), kReadFailed);
  EXPECT_EQ(error_of(server.url("/gzip-over")), kReadFailed);
}

TEST_F(FetchTest, FollowsFourRedirectsAndRefusesTheFifth) {
  for (int i = 0; i < 5; ++i)
    server.route("/r" + std::to_string(i), redirect(server.url("/r" + std::to_string(i + 1))));
  server.route("/r5", respond("proxies: []\n"));
  // r1 → r2 → r3 → r4 → r5: four redirects.
  EXPECT_EQ(error_of(server.url("/r1")), "accepted 12 bytes");
  // r0 → r1 → ... → r5 would need a fifth.
  EXPECT_EQ(error_of(server.url("/r0")), kExchangeFailed);
  // Each run makes five requests: r1 to r5, then r0 to r4. In the second run r5 is refused before
  // it is requested.
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST_F(FetchTest, RefusesARedirectToPlainHttp) {
  SubscriptionServer plain;
  plain.route("/free.yaml", respond("proxies: []\n"));
  server.route("/free.yaml", redirect(plain.url("/free.yaml")));
  EXPECT_EQ(error_of(server.url("/free.yaml")), kExchangeFailed);
  // The empty list shows that the target was refused before a request went out.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(FetchTest, FailuresOfTheExchangeAndTheStatus) {
  server.route("/missing", respond("gone", 404));
  // A 302 without a target is reported by its status, not as a failed exchange.
  server.route("/moved-nowhere", respond("", 302));
  EXPECT_EQ(error_of(server.url("/missing")), "订阅返回 HTTP 404，请检查服务端。");
  EXPECT_EQ(error_of(server.url("/moved-nowhere")), "订阅返回 HTTP 302，请检查服务端。");
  // A certificate nobody here trusts.
  TestAuthority stranger;
  SubscriptionServer untrusted(ServerTls::Modern, &stranger);
  untrusted.route("/free.yaml", respond("proxies: []\n"));
  EXPECT_EQ(error_of(untrusted.url("/free.yaml")), kExchangeFailed);
}

TEST_F(FetchTest, IgnoresTheProxyOfTheEnvironment) {
  server.route("/free.yaml", respond("proxies: []\n"));
  // Nothing is expected to listen on port 1, so going through this proxy would fail instead of
  // returning the 12 bytes of the body.
  keep_env("https_proxy", "http://127.0.0.1:1");
  keep_env("HTTPS_PROXY", "http://127.0.0.1:1");
  keep_env("ALL_PROXY", "http://127.0.0.1:1");
  EXPECT_EQ(error_of(server.url("/free.yaml")), "accepted 12 bytes");
}

}  // namespace
