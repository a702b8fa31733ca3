#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "platform/tests/test_support.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/sysproxy.hpp"

namespace sysproxy {
namespace {

using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Value;

class ReadRegistryTest : public platform::testing::PlatformEnvTest {
 protected:
  static void set(Root root, std::string_view path, std::string_view name, const Value& value) {
    auto key = Key::create(root, path, Access::QueryAndSet);
    ASSERT_TRUE(key.ok()) << key.error().chain();
    ASSERT_TRUE(key->set_value(name, value).ok());
  }
  static void set_user(std::string_view name, const Value& value) {
    set(Root::CurrentUser, windows::kSettingsKey, name, value);
  }
};

TEST(ParseHostPortTest, SplitsAtTheLastColonOrReadsAnHttpUrl) {
  struct Case {
    std::string_view server;
    HostPort expected;
  };
  const Case cases[] = {
      {"127.0.0.1:7890", {"127.0.0.1", 7890}},
      {"[::1]:7890", {"::1", 7890}},
      {"proxy.lan", {"proxy.lan", 80}},
      {"PROXY.LAN", {"proxy.lan", 80}},
      {"PROXY.LAN:8080", {"PROXY.LAN", 8080}},
      {"h:99999", {"h:99999", 80}},
      {"h:+81", {"h", 81}},
      {"h:-1", {"h:-1", 80}},
      {"[::1]", {"::1", 80}},
  };
  for (const Case& c : cases) EXPECT_EQ(windows::parse_host_port(c.server), c.expected) << c.server;
}

TEST_F(ReadRegistryTest, ServerTextsReadAsTheirHttpPart) {
  struct Case {
    std::string server;
    std::string host;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"http=127.0.0.1:7890;https=127.0.0.1:7891", "127.0.0.1", 7890},
      {"socks=10.0.0.1:1080", "10.0.0.1", 1080},
      {"https=a:2;HTTP=h:1", "h", 1},
      {"[::1]:7890", "::1", 7890},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    set_user("ProxyServer", Value::sz(c.server));
    auto read = Sysproxy::read_registry();
    ASSERT_TRUE(read.ok()) << read.error().chain();
    EXPECT_EQ(read->host, c.host) << c.server;
    EXPECT_EQ(read->port, c.port) << c.server;
  }
}

TEST_F(ReadRegistryTest, OnlyProxyEnableOneSwitchesTheProxyOn) {
  set_user("ProxyOverride", Value::sz("localhost;<local>"));
  for (auto [value, enabled] : {std::pair{1u, true}, {2u, false}, {0u, false}}) {
    set_user("ProxyEnable", Value::dword(value));
    auto read = Sysproxy::read_registry();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->enable, enabled) << value;
    EXPECT_EQ(read->bypass, "localhost;<local>");
  }
}

TEST_F(ReadRegistryTest, MissingValuesReadAsEmptyAndOff) {
  set_user("Unrelated", Value::dword(1));
  auto proxy = Sysproxy::read_registry();
  ASSERT_TRUE(proxy.ok()) << proxy.error().chain();
  EXPECT_EQ(*proxy, Sysproxy{});
  auto pac = Autoproxy::read_registry();
  ASSERT_TRUE(pac.ok());
  EXPECT_EQ(*pac, Autoproxy{});
}

TEST_F(ReadRegistryTest, AnEmptyPacAddressStillCountsAsOn) {
  set_user("AutoConfigURL", Value::sz(""));
  auto pac = Autoproxy::read_registry();
  ASSERT_TRUE(pac.ok());
  EXPECT_EQ(*pac, (Autoproxy{"", true}));
}

TEST_F(ReadRegistryTest, ThePolicyValueChoosesTheHive) {
  set(Root::LocalMachine, windows::kSettingsKey, "ProxyServer", Value::sz("machine:1"));
  set_user("ProxyServer", Value::sz("user:2"));
  struct Case {
    std::optional<Value> policy;
    std::string host;
  };
  const Case cases[] = {{Value::dword(0), "machine"}, {Value::dword(1), "user"}, {std::nullopt, "user"}};
  for (const Case& c : cases) {
    auto policy = Key::create(Root::LocalMachine, windows::kPolicyKey, Access::QueryAndSet);
    ASSERT_TRUE(policy.ok());
    (void)policy->delete_value("ProxySettingsPerUser");
    if (c.policy) {
      ASSERT_TRUE(policy->set_value("ProxySettingsPerUser", *c.policy).ok());
    }
    auto read = Sysproxy::read_registry();
    ASSERT_TRUE(read.ok()) << read.error().chain();
    EXPECT_EQ(read->host, c.host);
  }
}

TEST_F(ReadRegistryTest, APolicyValueOfTextKindFailsBothReaders) {
  set_user("ProxyServer", Value::sz("user:2"));
  set(Root::LocalMachine, windows::kPolicyKey, "ProxySettingsPerUser", Value::sz("0"));
  EXPECT_FALSE(Sysproxy::read_registry().ok());
  EXPECT_FALSE(Autoproxy::read_registry().ok());
}

TEST(SysproxyDebugTest, ShowsEveryFieldInOrder) {
  EXPECT_EQ(debug_text(Sysproxy{"::1", "<local>", 7890, true}),
            R"(Sysproxy { host: "::1", bypass: "<local>", port: 7890, enable: true })");
  EXPECT_EQ(debug_text(Autoproxy{"http://127.0.0.1:1/commands/pac", false}),
            R"(Autoproxy { url: "http://127.0.0.1:1/commands/pac", enable: false })");
}

}  // namespace
}  // namespace sysproxy
