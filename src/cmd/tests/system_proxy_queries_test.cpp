#include <gtest/gtest.h>

#include "cmd/system_proxy_queries.hpp"
#include "cmd/tests/command_fixture.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "sysproxy/internet_settings.hpp"
#include "utils/testing/temp_home.hpp"

namespace cmd {
namespace {

using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Value;

class SystemProxyQueriesTest : public TempHomeTest {
 protected:
  runtime::Runtime rt = runtime::testing::make_runtime();
  static void set(std::string_view name, const Value& value) {
    auto key = Key::create(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::QueryAndSet);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->set_value(name, value).ok());
  }
};

TEST_F(SystemProxyQueriesTest, TheServerIsReportedWhetherOrNotTheProxyIsOn) {
  struct Case {
    std::string server;
    std::string expected;
  };
  const Case cases[] = {{"127.0.0.1:7897", "127.0.0.1:7897"},
                        {"http=proxy:8080;https=proxy:8443", "proxy:8080"},
                        {"proxy.lan", "proxy.lan:80"},
                        {"", ":0"}};
  set("ProxyEnable", Value::dword(0));
  for (const Case& c : cases) {
    set("ProxyServer", Value::sz(c.server));
    auto read =
        rt.handle().block_on([]() -> runtime::Task<Result<SystemProxy>> { co_return co_await get_sys_proxy(); });
    QN_ASSERT_OK(read);
    EXPECT_EQ(*read, (SystemProxy{false, c.expected, ""})) << c.server;
  }
}

TEST_F(SystemProxyQueriesTest, AnEmptyPacAddressCountsAsOnAndAMissingOneAsOff) {
  set("ProxyEnable", Value::dword(0));
  auto missing =
      rt.handle().block_on([]() -> runtime::Task<Result<AutoProxy>> { co_return co_await get_auto_proxy(); });
  QN_ASSERT_OK(missing);
  EXPECT_EQ(*missing, AutoProxy{});
  set("AutoConfigURL", Value::sz(""));
  auto empty = rt.handle().block_on([]() -> runtime::Task<Result<AutoProxy>> { co_return co_await get_auto_proxy(); });
  QN_ASSERT_OK(empty);
  EXPECT_EQ(*empty, (AutoProxy{true, ""}));
}

class SystemProxyCommandsTest : public cmd_testing::CommandTest {};

TEST_F(SystemProxyCommandsTest, TheCommandsAnswerTheirRecords) {
  struct Case {
    std::string server;
    std::string answer;
  };
  const Case cases[] = {
      {"127.0.0.1:7897", R"({"enable":true,"server":"127.0.0.1:7897","bypass":"localhost"})"},
      {"http=proxy:8080;https=proxy:8443", R"({"enable":true,"server":"proxy:8080","bypass":"localhost"})"},
      {"proxy.lan", R"({"enable":true,"server":"proxy.lan:80","bypass":"localhost"})"},
      {"", R"({"enable":true,"server":":0","bypass":"localhost"})"}};
  auto key = Key::create(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::QueryAndSet);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key->set_value("ProxyEnable", Value::dword(1)).ok());
  ASSERT_TRUE(key->set_value("ProxyOverride", Value::sz("localhost")).ok());
  for (const Case& c : cases) {
    ASSERT_TRUE(key->set_value("ProxyServer", Value::sz(c.server)).ok());
    EXPECT_EQ(invoke("get_sys_proxy"), ipc_testing::resolved(c.answer)) << c.server;
  }
  // The registry outlives a test on Windows: the URL an earlier test left goes.
  ASSERT_TRUE(key->set_value("AutoConfigURL", Value::sz("")).ok());
  ASSERT_TRUE(key->delete_value("AutoConfigURL").ok());
  EXPECT_EQ(invoke("get_auto_proxy"), ipc_testing::resolved(R"({"enable":false,"url":""})"));
  ASSERT_TRUE(key->set_value("AutoConfigURL", Value::sz("")).ok());
  EXPECT_EQ(invoke("get_auto_proxy"), ipc_testing::resolved(R"({"enable":true,"url":""})"));
}

}  // namespace
}  // namespace cmd
