/*
 * Checks how an address is split into the scheme flag, host and port to connect to, and the
 * normalised text sent to a proxy, and which addresses are refused.
 */
#include "feat/clash/delay_target.hpp"

#include <gtest/gtest.h>

namespace clash {
namespace {

// One address and the four fields expected from it.
struct TargetCase {
  const char* url;
  bool https;
  const char* host;
  std::uint16_t port;
  const char* serialized;
};

TEST(DelayTargetTest, SchemeHostPortAndSerialisation) {
  const TargetCase cases[] = {
      {"https://www.example.com/generate_204", true, "www.example.com", 443, "https://www.example.com/generate_204"},
      {"http://example.com:8080/some/path", false, "example.com", 8080, "http://example.com:8080/some/path"},
      {"HTTPS://Example.COM", true, "example.com", 443, "https://example.com/"},
      {"http://example.com:80/a?b=1#frag", false, "example.com", 80, "http://example.com/a?b=1"},
      {"ws://example.com/socket", false, "example.com", 80, "ws://example.com/socket"},
      {"wss://example.com:9000/", false, "example.com", 9000, "wss://example.com:9000/"},
      {"http://[::1]:81/", false, "[::1]", 81, "http://[::1]:81/"},
  };
  for (const TargetCase& c : cases) {
    Result<DelayTarget> target = delay_target(c.url);
    ASSERT_TRUE(target.ok()) << c.url << ": " << target.error().chain();
    EXPECT_EQ(target->https, c.https) << c.url;
    EXPECT_EQ(target->host, c.host) << c.url;
    EXPECT_EQ(target->port, c.port) << c.url;
    EXPECT_EQ(target->serialized, c.serialized) << c.url;
  }
}

TEST(DelayTargetTest, AddressWithoutHost) {
  Result<DelayTarget> target = delay_target("mailto:someone@example.com");
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().chain(), "Invalid URL: no host");
}

TEST(DelayTargetTest, UnparsableTextsFailWithTheParsersMessage) {
  // Each text fails in the parser itself: nothing at all, no scheme, a raw line break, and a port
  // above 65535. None may be reported as a missing host.
  for (const char* url : {"", "/relative/path", "http://example.com/a\r\nX-Injected: 1", "http://example.com:99999/"}) {
    Result<DelayTarget> target = delay_target(url);
    ASSERT_FALSE(target.ok()) << url;
    EXPECT_NE(target.error().message(), "Invalid URL: no host") << url;
    EXPECT_FALSE(target.error().message().empty()) << url;
  }
}

}  // namespace
}  // namespace clash
