// Real key presses on an Xvfb display, sent with xdotool, reaching the
// registered hotkeys through the X key grabs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/gtk/testing/gtk_display.hpp"
#include "config/config.hpp"
#include "core/hotkey/hotkey.hpp"
#include "feat/window/lightweight.hpp"
#include "logging/testing/app_log.hpp"
#include "platform/global_shortcut.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

// Registered while statics are initialised, before the tests run; gtest takes ownership of the
// environment.
auto* const display = ::testing::AddGlobalTestEnvironment(new app_testing::GtkDisplay);

// Installs the X11 shortcut service in the process-wide Hotkey for one test at a time. What
// happened is read from the log, so the expected lines have to match the logged text exactly.
class HotkeyPressTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // Without a display nothing is installed; the tests themselves begin with the display
    // requirement.
    if (!app_testing::GtkDisplay::available()) return;
    runtime::RuntimeHandle::set_global(rt.handle());
    hotkey::Hotkey::global().set_service(platform::make_x11_shortcuts());
  }
  void TearDown() override {
    // The registered keys are given up while the service is still installed, and before the
    // runtime member is destroyed.
    if (app_testing::GtkDisplay::available()) {
      (void)hotkey::Hotkey::global().unregister_all();
      hotkey::Hotkey::global().set_service(nullptr);
    }
    TempHomeTest::TearDown();
  }

  // Replaces the whole hotkey list in the settings; an absent `global` leaves that setting unset.
  // block_on waits for the task, so the references it captures stay valid. Registering the keys is
  // a separate step.
  void settings(std::vector<std::string> hotkeys, std::optional<bool> global) {
    rt.handle().block_on([&]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) {
        std::vector<TriStr> entries;
        for (const auto& entry : hotkeys) entries.emplace_back(entry);
        record.hotkeys = std::move(entries);
        record.enable_global_hotkey = global;
      });
      layer.apply();
    });
  }
  void init() {
    rt.handle().block_on([]() -> runtime::Task<void> { co_await hotkey::Hotkey::global().init(false); });
  }
  // xdotool runs the commands in `args` one after another. A failed assertion returns from this
  // helper only, so the test body goes on.
  static void keys(const std::string& args) {
    const std::string command = "DISPLAY=" + app_testing::GtkDisplay::display_name() + " xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::size_t count(const std::string& line) const {
    auto lines = log.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  bool settles(std::function<bool()> condition) { return runtime::testing::holds_within(3s, std::move(condition)); }

  runtime::Runtime rt = runtime::testing::make_runtime(2);
  logging::testing::AppLog log;
};

// Two physical presses give two executions, with the repeats of the first one ignored. The first
// execution enters lightweight mode; the second finds it already on, which is why the skip line
// appears exactly once. The space after the comma in the setting is accepted too.
TEST_F(HotkeyPressTest, AHeldKeyActsOnceAndAgainAfterRelease) {
  QN_REQUIRE_DISPLAY();
  settings({"entry_lightweight_mode, Ctrl+Alt+K"}, std::nullopt);
  init();
  // Held past the server's auto-repeat delay, the key repeats its press.
  keys("keydown ctrl+alt+k sleep 1.5 keyup k keydown k keyup k keyup ctrl+alt");
  EXPECT_TRUE(settles([&] { return count("DEBUG [Hotkey] Executing function directly") == 2; }));
  EXPECT_EQ(count("DEBUG [Hotkey] Hotkey pressed: Ctrl+Alt+KeyK"), 2u);
  EXPECT_GE(count("DEBUG [Hotkey] Ignoring repeated hotkey press: Ctrl+Alt+KeyK"), 1u);
  EXPECT_TRUE(settles([&] { return count("DEBUG [Lightweight] 无需进入轻量模式，跳过调用") == 1; }));
  EXPECT_TRUE(lightweight::is_in_lightweight_mode());
}

// X counts Num Lock and Caps Lock as modifiers, and a key grab matches its modifiers exactly, so a
// grab for Ctrl+Alt+J alone would miss this press.
TEST_F(HotkeyPressTest, NumAndCapsLockDoNotHideTheShortcut) {
  QN_REQUIRE_DISPLAY();
  settings({"entry_lightweight_mode,Ctrl+Alt+J"}, std::nullopt);
  init();
  // The second pair of lock presses switches both locks back, so later tests do not inherit them.
  keys("key Num_Lock key Caps_Lock key ctrl+alt+j key Num_Lock key Caps_Lock");
  EXPECT_TRUE(settles([&] { return count("DEBUG [Hotkey] Hotkey pressed: Ctrl+Alt+KeyJ") == 1; }));
}

TEST_F(HotkeyPressTest, QuitOnQNeedsTheFocusedMainWindow) {
  QN_REQUIRE_DISPLAY();
  settings({"quit,Ctrl+Alt+Q"}, std::nullopt);
  init();
  keys("key ctrl+alt+q");
  EXPECT_TRUE(settles([&] { return count("DEBUG [Hotkey] Hotkey pressed: Ctrl+Alt+KeyQ") == 1; }));
  // An absence cannot be waited for, so the test leaves time for a wrong execution to reach the
  // log.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count("DEBUG [Hotkey] Executing quit function"), 0u);
  EXPECT_EQ(count("DEBUG [Hotkey] Executing function directly"), 0u);
}

// init() is not called here: gaining focus is what registers the key, and losing it releases the
// key. The second press therefore leaves the count at 1.
TEST_F(HotkeyPressTest, WithGlobalHotkeysOffRegistrationFollowsFocus) {
  QN_REQUIRE_DISPLAY();
  settings({"entry_lightweight_mode,Ctrl+Alt+L"}, false);
  rt.handle().block_on([]() -> runtime::Task<void> { co_await hotkey::on_main_window_focus(true); });
  keys("key ctrl+alt+l");
  EXPECT_TRUE(settles([&] { return count("DEBUG [Hotkey] Executing function directly") == 1; }));
  rt.handle().block_on([]() -> runtime::Task<void> { co_await hotkey::on_main_window_focus(false); });
  keys("key ctrl+alt+l");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count("DEBUG [Hotkey] Hotkey pressed: Ctrl+Alt+KeyL"), 1u);
}

// Going from M and N to M and an unknown function on O, the update drops N, leaves M with its one
// registration from init(), and then fails on the name quit_now. After the failure current() still
// returns the old list, N included.
TEST_F(HotkeyPressTest, UpdatesTouchOnlyChangedKeysAndStopAtARefusedName) {
  QN_REQUIRE_DISPLAY();
  settings({"entry_lightweight_mode,Ctrl+Alt+M", "clash_mode_rule,Ctrl+Alt+N"}, std::nullopt);
  init();
  EXPECT_THAT(log.lines(), Contains("DEBUG [Hotkey] Successfully registered hotkey Ctrl+Alt+N for clash_mode_rule"));
  Status updated = hotkey::Hotkey::global().update({"entry_lightweight_mode,Ctrl+Alt+M", "quit_now,Ctrl+Alt+O"});
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().message(), "invalid hotkey function: quit_now");
  EXPECT_EQ(count("DEBUG [Hotkey] Unregister hotkey Ctrl+Alt+N"), 1u);
  EXPECT_EQ(count("DEBUG [Hotkey] Attempting to register hotkey: Ctrl+Alt+M for function: entry_lightweight_mode"), 1u);
  EXPECT_EQ(hotkey::Hotkey::global().current(),
            (std::vector<std::string>{"entry_lightweight_mode,Ctrl+Alt+M", "clash_mode_rule,Ctrl+Alt+N"}));
}

}  // namespace
