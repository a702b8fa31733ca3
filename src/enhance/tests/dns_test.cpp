#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "config/dns_config.hpp"
#include "enhance/dns_digest.hpp"
#include "enhance/fake_ip_filter.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/tests/test_support.hpp"
#include "runtime/runtime.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace {

yaml::Mapping mapping(std::string_view text) { return std::move(yaml::parse(text)->as_mapping()); }

std::optional<std::string> digest(std::string_view uid, std::string_view config) {
  return dns::settings_digest(uid, mapping(config)).value();
}

TEST(DnsSettingsDigestTest, HashesUidZeroByteAndSortedCompactJson) {
  // SHA-256 of "u1\0{"nameserver-policy":{"a":"y","b":"x"}}".
  EXPECT_EQ(digest("u1", "{dns: {nameserver-policy: {b: x, a: y}}}"),
            "fcb08cfd1168c1d742d781aebc3e561cf5531eb0c0cc26d536d508fbc23de52e");
  EXPECT_EQ(digest("u1", "{dns: {nameserver-policy: {a: y, b: x}, nameserver: [1.1.1.1], enable: true}}"),
            digest("u1", "{dns: {nameserver-policy: {b: x, a: y}}}"));
  EXPECT_NE(digest("u2", "{dns: {nameserver-policy: {b: x, a: y}}}"),
            digest("u1", "{dns: {nameserver-policy: {b: x, a: y}}}"));
  EXPECT_NE(digest("u1", "{dns: {proxy-server-nameserver: [1.1.1.1]}}"),
            digest("u1", "{dns: {proxy-server-nameserver: [8.8.8.8]}}"));
}

TEST(DnsSettingsDigestTest, ScalarKeysHashAsTheirJsonText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{dns: {nameserver-policy: {1e20: x}}}", "{dns: {nameserver-policy: {'1e20': x}}}"},
      {"{dns: {nameserver-policy: {2.0: x}}}", "{dns: {nameserver-policy: {'2.0': x}}}"},
      {"{dns: {nameserver-policy: {true: x}}}", "{dns: {nameserver-policy: {'true': x}}}"},
      {"{dns: {nameserver-policy: {-7: x}}}", "{dns: {nameserver-policy: {'-7': x}}}"},
  };
  for (const auto& [scalar_key, text_key] : cases) {
    EXPECT_EQ(digest("u1", scalar_key), digest("u1", text_key)) << scalar_key;
  }
}

TEST(DnsSettingsDigestTest, AbsentWithoutDnsEntries) {
  EXPECT_EQ(digest("u1", "{mode: rule}"), std::nullopt);
  EXPECT_EQ(digest("u1", "{dns: [a]}"), std::nullopt);
  EXPECT_EQ(digest("u1", "{dns: {nameserver: [1.1.1.1]}}"), std::nullopt);
}

TEST(DnsSettingsDigestTest, KeyWithoutTextFormFails) {
  auto result = dns::settings_digest("u1", mapping("{dns: {nameserver-policy: {[a]: x}}}"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(fmt::format("{}", result.error()), "key must be a string");
}

TEST(DefaultDnsConfigTest, WritesHeaderAndDefaultsOnceOnly) {
  platform::testing::TempDir temp;
  auto dir = temp.path() / "dns";
  std::filesystem::create_directories(dir);
  auto runtime = runtime::Runtime::build().value();
  QN_ASSERT_OK(runtime.handle().block_on([&] { return dns::create_default_dns_config(dir); }));
  std::ifstream in(dir / "dns_config.yaml");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), R"(# Tarnwell DNS Config

dns:
  enable: true
  ipv6: true
  listen: :53
  enhanced-mode: fake-ip
  fake-ip-range: 198.18.0.1/16
  fake-ip-range6: fdfe:dcba:9876::1/64
  fake-ip-filter-mode: blacklist
  prefer-h3: false
  respect-rules: false
  use-hosts: false
  use-system-hosts: false
  fake-ip-filter:
  - '*.lan'
  - '*.local'
  - '*.arpa'
  - time.*.com
  - ntp.*.com
  - +.market.xiaomi.com
  - localhost.ptlogin2.qq.com
  - '*.msftncsi.com'
  - www.msftconnecttest.com
  default-nameserver:
  - system
  - 223.5.5.5
  - 8.8.8.8
  - 2400:3200::1
  - 2001:4860:4860::8888
  nameserver:
  - 8.8.8.8
  - https://doh.pub/dns-query
  - https://dns.alidns.com/dns-query
  fallback: []
  nameserver-policy: {}
  proxy-server-nameserver: []
  direct-nameserver: []
  direct-nameserver-follow-policy: false
  fallback-filter:
    geoip: true
    geoip-code: CN
    ipcidr:
    - 240.0.0.0/4
    - 0.0.0.0/32
    domain:
    - +.google.com
    - +.facebook.com
    - +.youtube.com
hosts: {}
)");
  std::ofstream(dir / "dns_config.yaml") << "dns: {}\n";
  QN_ASSERT_OK(runtime.handle().block_on([&] { return dns::create_default_dns_config(dir); }));
  std::ifstream again(dir / "dns_config.yaml");
  std::stringstream kept;
  kept << again.rdbuf();
  EXPECT_EQ(kept.str(), "dns: {}\n");
}

TEST(DefaultDnsConfigTest, DirectoryCountsAsExistingButUnlookupablePathIsWritten) {
  platform::testing::TempDir temp;
  auto dir = temp.path() / "dns-lookup";
  auto runtime = runtime::Runtime::build().value();
  auto create = [&] { return runtime.handle().block_on([&] { return dns::create_default_dns_config(dir); }); };

  std::filesystem::create_directories(dir / "dns_config.yaml");
  QN_ASSERT_OK(create());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dns_config.yaml"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "dns_config.yaml"));

  // A link pointing at itself cannot be looked up, so it does not count as existing.
  std::filesystem::remove(dir / "dns_config.yaml");
  std::filesystem::create_symlink("dns_config.yaml", dir / "dns_config.yaml");
  QN_ASSERT_OK(create());
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "dns_config.yaml")));
  std::ifstream in(dir / "dns_config.yaml");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "# Tarnwell DNS Config");
}

TEST(QuoteFakeIpFilterTest, QuotesWildcardItemsOfTheBlockOnly) {
  EXPECT_EQ(mihomo_yaml::quote_fake_ip_filter("dns:\r\n  fake-ip-filter:\n  - *.lan\n  - +.intranet.test\n  - 'kept'\n"
                                              "  - it's*\n  - plain\n  other: [a]\nlist:\n- *.lan\n"),
            "dns:\n  fake-ip-filter:\n  - '*.lan'\n  - '+.intranet.test'\n  - 'kept'\n  - 'it''s*'\n  - plain\n"
            "  other: [a]\nlist:\n- *.lan\n");
  EXPECT_EQ(mihomo_yaml::quote_fake_ip_filter("fake-ip-filter: [*.lan]\n"), "fake-ip-filter: [*.lan]\n");
}

}  // namespace
