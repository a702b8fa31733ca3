#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "platform/tests/test_support.hpp"
#include "sysproxy/error.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/sysproxy.hpp"
#include "sysproxy/testing/wininet_standin.hpp"

namespace sysproxy {
namespace {

using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using ::testing::ElementsAre;

class WriteTest : public platform::testing::PlatformEnvTest {
 protected:
  static std::optional<platform::registry::Value> user_value(std::string_view name) {
    auto key = Key::open(Root::CurrentUser, windows::kSettingsKey, Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value(name);
    if (!value.ok()) return std::nullopt;
    return *value;
  }
};

TEST_F(WriteTest, ManualProxyGoesToTheLanConnectionAndEveryRasEntryThenNotifies) {
  testing::set_phone_book({"vpn-a", "拨号"});
  QN_ASSERT_OK((Sysproxy{"127.0.0.1", "localhost;<local>", 7897, true}.apply()));
  const std::string options = "flags=3\tserver=127.0.0.1:7897\tbypass=localhost;<local>";
  EXPECT_THAT(
      testing::successful_calls(),
      ElementsAre("InternetSetOptionW\t75\tLAN\t" + options, "RasEnumEntriesW\tbytes=0\tentries=0",
                  "RasEnumEntriesW\tbytes=2096\tentries=2", "InternetSetOptionW\t75\tRAS:vpn-a\t" + options,
                  "InternetSetOptionW\t75\tRAS:拨号\t" + options, "InternetSetOptionW\t95", "InternetSetOptionW\t37"));
  EXPECT_EQ(user_value("ProxyEnable"), platform::registry::Value::dword(1));
  EXPECT_EQ(user_value("ProxyServer"), platform::registry::Value::sz("127.0.0.1:7897"));
  auto read = Sysproxy::read_registry();
  QN_ASSERT_OK(read);
  EXPECT_EQ(*read, (Sysproxy{"127.0.0.1", "localhost;<local>", 7897, true}));
}

TEST_F(WriteTest, AnIpv6HostIsWrittenInBracketsAndReadsBackEqual) {
  const Sysproxy written{"::1", "<local>", 7890, true};
  QN_ASSERT_OK(written.apply());
  EXPECT_EQ(user_value("ProxyServer"), platform::registry::Value::sz("[::1]:7890"));
  auto read = Sysproxy::read_registry();
  QN_ASSERT_OK(read);
  EXPECT_EQ(*read, written);
}

TEST_F(WriteTest, PacAndDirectWritesReplaceTheFlagsAndKeepTheStoredTexts) {
  QN_ASSERT_OK((Sysproxy{"127.0.0.1", "<local>", 7897, true}.apply()));
  QN_ASSERT_OK((Autoproxy{"http://127.0.0.1:33331/commands/pac", true}.apply()));
  EXPECT_EQ(user_value("ProxyEnable"), platform::registry::Value::dword(0));
  EXPECT_EQ(user_value("AutoConfigURL"), platform::registry::Value::sz("http://127.0.0.1:33331/commands/pac"));
  QN_ASSERT_OK(windows::reset_to_direct());
  EXPECT_EQ(user_value("AutoConfigURL"), std::nullopt);
  EXPECT_EQ(user_value("ProxyServer"), platform::registry::Value::sz("127.0.0.1:7897"));
  auto pac = Autoproxy::read_registry();
  QN_ASSERT_OK(pac);
  EXPECT_FALSE(pac->enable);
}

TEST_F(WriteTest, WithoutRasEntriesOnlyTheLanConnectionIsWrittenAndBothNotificationsSent) {
  QN_ASSERT_OK((Sysproxy{"h", "", 1, false}.apply()));
  EXPECT_THAT(testing::successful_calls(),
              ElementsAre("InternetSetOptionW\t75\tLAN\tflags=1", "RasEnumEntriesW\tbytes=0\tentries=0",
                          "InternetSetOptionW\t95", "InternetSetOptionW\t37"));
}

TEST_F(WriteTest, AFailingRasEntryStopsTheWriteAsASystemCallFailure) {
  testing::set_phone_book({"a", "b", "c"});
  testing::fail_calls("5 5");  // LAN, size query, entries, RAS a, then RAS b
  auto written = Sysproxy{"127.0.0.1", "", 7897, true}.apply();
  ASSERT_FALSE(written.ok());
  const auto* error = written.error().find<SysproxyError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, SysproxyErrorKind::SystemCall);
  EXPECT_EQ(written.error().message(), "Windows system call failed: 0x80070005");
  auto succeeded = testing::successful_calls();
  ASSERT_EQ(succeeded.size(), 4u);
  EXPECT_THAT(succeeded.back(), ::testing::StartsWith("InternetSetOptionW\t75\tRAS:a\t"));
}

TEST_F(WriteTest, AFailingSizeQueryLeavesTheLanConnectionAlone) {
  testing::set_phone_book({"a"});
  testing::fail_calls("2 632");
  QN_ASSERT_OK((Autoproxy{"http://x/commands/pac", true}.apply()));
  EXPECT_THAT(testing::successful_calls(),
              ElementsAre("InternetSetOptionW\t75\tLAN\tflags=13\tpac=http://x/commands/pac", "InternetSetOptionW\t95",
                          "InternetSetOptionW\t37"));
}

TEST(SysproxyErrorTest, ACallFailingWithoutALastErrorStillFailsWithCodeZero) {
  EXPECT_EQ(system_call_error(0u).message(), "Windows system call failed: 0x0");
  EXPECT_EQ(to_string(WriteProgress{1, 2}), "1 of 2 writes completed");
}

}  // namespace
}  // namespace sysproxy
