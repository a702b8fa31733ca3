// Desktop notifications as the session's notification server receives them:
// the recording server on the bus of dbus-run-session, each kind in English
// and Chinese, the mode put in, and a refusal coming back to the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/testing/notification_server.hpp"
#include "error/testing/result_assertions.hpp"
#include "i18n/i18n.hpp"
#include "runtime/runtime.hpp"

namespace {

// Reads one string field of a recorded notification; at() throws when the key is missing, which
// fails the test.
std::string text(const boost::json::object& note, std::string_view key) {
  return std::string(note.at(key).as_string());
}

using desktop::NotificationEvent;
using desktop::NotificationKind;
using desktop::testing::NotificationServer;

// One event with the exact title and body expected for it in each of the two languages.
struct Shown {
  NotificationEvent event;
  std::string en_title;
  std::string en_body;
  std::string zh_title;
  std::string zh_body;
};

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid. The on/off kinds have a row for each state, the others pass nullopt, and only
// ClashModeChanged fills the mode text.
const std::vector<Shown>& kinds() {
  static const std::vector<Shown> table{
      {{NotificationKind::DashboardToggled, std::nullopt, ""},
       "Dashboard",
       "Dashboard visibility has been updated.",
       "仪表板",
       "仪表板显示状态已更新。"},
      {{NotificationKind::ClashModeChanged, std::nullopt, "global"},
       "Mode Switch",
       "Switched to global.",
       "模式切换",
       "已切换至 global。"},
      {{NotificationKind::SystemProxyToggled, true, ""},
       "System Proxy",
       "System proxy has been enabled.",
       "系统代理",
       "系统代理已启用。"},
      {{NotificationKind::SystemProxyToggled, false, ""},
       "System Proxy",
       "System proxy has been disabled.",
       "系统代理",
       "系统代理已禁用。"},
      {{NotificationKind::SystemProxyFailed, std::nullopt, ""},
       "System Proxy",
       "The system proxy could not be set. Open Quenor to see why.",
       "系统代理",
       "系统代理设置失败。打开 Quenor 查看原因。"},
      {{NotificationKind::SystemProxyGuardStopped, std::nullopt, ""},
       "System Proxy Guard",
       "The guard stopped after failing several times running. Open Quenor to see why.",
       "系统代理守卫",
       "连续多次失败后已停止守卫。打开 Quenor 查看原因。"},
      {{NotificationKind::TunModeToggled, true, ""},
       "TUN Mode",
       "TUN mode has been enabled.",
       "TUN 模式",
       "TUN 模式已开启。"},
      {{NotificationKind::TunModeToggled, false, ""},
       "TUN Mode",
       "TUN mode has been disabled.",
       "TUN 模式",
       "TUN 模式已关闭。"},
      {{NotificationKind::LightweightModeEntered, std::nullopt, ""},
       "Lightweight Mode",
       "Entered lightweight mode.",
       "轻量模式",
       "已进入轻量模式。"},
      {{NotificationKind::ProfilesReactivated, std::nullopt, ""},
       "Profiles",
       "Profile Reactivated.",
       "订阅",
       "订阅已激活。"},
      {{NotificationKind::AppQuit, std::nullopt, ""},
       "About to Exit",
       "Quenor is about to exit.",
       "即将退出",
       "Quenor 即将退出。"},
  };
  return table;
}

// Gives each test its own runtime and puts the locale back afterwards, because the locale set
// through i18n is shared by the process.
class DesktopNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = runtime::Runtime::build(runtime::RuntimeOptions{2});
    // A failed build ends SetUp here with rt still empty. GoogleTest then skips the test body but
    // still runs TearDown, which therefore must not use rt.
    QN_ASSERT_OK(built);
    rt.emplace(std::move(*built));
  }
  void TearDown() override { i18n::set_locale("zh"); }

  // Blocks until the notification coroutine has finished. No outcome is handed back, so a test
  // using this helper sees a failure only as a notification missing at the server; tests that need
  // the Status call notify_desktop themselves.
  void show(NotificationEvent event) {
    rt->handle().block_on([event]() -> runtime::Task<void> { co_await desktop::show_notification(event); });
  }

  std::optional<runtime::Runtime> rt;
};

TEST_F(DesktopNotificationTest, EveryKindReachesTheServerInEnglishAndChinese) {
  NotificationServer server;
  ASSERT_TRUE(server.ready());
  // One server collects the notifications of both locales, so the count runs on. With 11 rows, the
  // English pass ends at 11, the first Chinese notification is number 12 and the last is 22.
  std::size_t sent = 0;
  for (std::string_view locale : {"en", "zh"}) {
    i18n::set_locale(locale);
    for (const Shown& shown : kinds()) {
      // Names the locale and the body key in failure messages, since all rows share the same
      // assertions.
      SCOPED_TRACE(std::string(locale) + " " + desktop::body_key(shown.event));
      show(shown.event);
      std::vector<boost::json::object> notes = server.wait_for_notify(++sent);
      // Must be fatal: if the wait ended without any notification, back() on the empty vector
      // would be undefined.
      ASSERT_EQ(notes.size(), sent);
      const boost::json::object& note = notes.back();
      EXPECT_EQ(text(note, "summary"), locale == "en" ? shown.en_title : shown.zh_title);
      EXPECT_EQ(text(note, "body"), locale == "en" ? shown.en_body : shown.zh_body);
      EXPECT_EQ(text(note, "app_name"), "Quenor");
      EXPECT_EQ(text(note, "app_icon"), "");
      EXPECT_TRUE(note.at("actions").as_array().empty());
    }
  }
}

// Goes through every supported locale and so also covers translations the table above does not
// list. It checks only that the mode was put in, not the wording.
TEST_F(DesktopNotificationTest, TheModeStandsInEveryLocalesBody) {
  NotificationServer server;
  ASSERT_TRUE(server.ready());
  std::size_t sent = 0;
  for (std::string_view locale : i18n::supported_locales()) {
    i18n::set_locale(locale);
    show({NotificationKind::ClashModeChanged, std::nullopt, "direct"});
    std::vector<boost::json::object> notes = server.wait_for_notify(++sent);
    ASSERT_EQ(notes.size(), sent) << locale;
    std::string body = text(notes.back(), "body");
    // A body still holding the literal placeholder means the substitution did not take place in
    // that locale.
    EXPECT_EQ(body.find("{mode}"), std::string::npos) << locale << ": " << body;
    EXPECT_NE(body.find("direct"), std::string::npos) << locale << ": " << body;
  }
}

// The desktop's notification server was restarted (a session's panel that
// crashed and came back): the next notification reaches the new server.
TEST_F(DesktopNotificationTest, NotificationsReachAServerStartedAgain) {
  i18n::set_locale("en");
  {
    // The inner block matters: the first server is destroyed at its closing brace, before the
    // second one starts. The notification sent inside makes sure the sending side has already
    // talked to the first server, so anything it keeps from that exchange is out of date
    // afterwards.
    NotificationServer first;
    ASSERT_TRUE(first.ready());
    show({NotificationKind::AppQuit, std::nullopt, ""});
    EXPECT_EQ(first.wait_for_notify(1).size(), 1u);
  }
  NotificationServer second;
  ASSERT_TRUE(second.ready());
  // Called on the handle directly to get the Status, so a send that fails shows its error here and
  // not just as an empty list below.
  Status shown = rt->handle().block_on(handle::Handle::global().notify_desktop("Quenor", "after the restart"));
  QN_EXPECT_OK(shown);
  std::vector<boost::json::object> notes = second.wait_for_notify(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(text(notes[0], "body"), "after the restart");
}

TEST_F(DesktopNotificationTest, ARefusalOfTheServerComesBackToTheCaller) {
  // The argument makes this server answer with a refusal.
  NotificationServer server(true);
  ASSERT_TRUE(server.ready());
  Status shown = rt->handle().block_on(handle::Handle::global().notify_desktop("Quenor", "refused"));
  ASSERT_FALSE(shown.ok());
  // The text comes from the server, so finding it in the chain shows that the server's own reason
  // reaches the caller and not just a general failure.
  EXPECT_NE(shown.error().chain().find("the stand-in refuses notifications"), std::string::npos)
      << shown.error().chain();
  // The refused notification is still recorded, which proves the request got as far as the server.
  EXPECT_EQ(server.wait_for_notify(1).size(), 1u);
}

}  // namespace
