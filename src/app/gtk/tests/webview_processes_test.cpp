// The main window's page process killed under it, on a real display: the
// page comes back without the window being shown, and a second end within a
// minute asks first.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/tests/gtk_test_home.hpp"
#include "config/config.hpp"
#include "feat/window/main_window.hpp"
#include "feat/window/testing/manual_clock.hpp"
#include "i18n/i18n.hpp"
#include "logging/testing/app_log.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace app_testing {
namespace {

using runtime::testing::holds_within;
using ::testing::Contains;
using namespace std::chrono_literals;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new GtkDisplay);

// Posts "loaded" at the end of every document's load.
constexpr std::string_view kReportLoads = R"js(window.addEventListener("load", function () {
  window.webkit.messageHandlers.quenor.postMessage("loaded");
});)js";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PageProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QN_REQUIRE_DISPLAY();
    folder_ = test_root() / "page-process";
    desktop_ = test_root() / "platform" / "desktop";
    std::filesystem::create_directories(test_root() / "platform" / "hooks");
    std::ofstream(test_root() / "platform" / "hooks" / "desktop-standin").flush();
    std::filesystem::remove_all(desktop_);
    std::filesystem::create_directories(desktop_);
    runtime::RuntimeHandle::set_global(runtime_.handle());
  }
  void TearDown() override { std::filesystem::remove(test_root() / "platform" / "hooks" / "desktop-standin"); }

  int count(const std::string& text) const {
    auto texts = recording_->texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }

  // Waits for the n-th finished load, then for a message sent after it on
  // the same connection: the window has then seen the end of that load.
  bool loaded(int n, platform::gtk::WebWindow& window) {
    if (!holds_within(60s, [&] { return count("loaded") >= n; })) return false;
    window.evaluate_script("window.webkit.messageHandlers.quenor.postMessage('after-load')");
    return holds_within(20s, [&] { return count("after-load") >= n; });
  }

  bool kill_web_processes() {
    std::vector<int> pids;
    if (!holds_within(20s, [&] { return !(pids = webkit_children("WebKitWebProcess")).empty(); })) return false;
    for (int pid : pids) ::kill(pid, SIGKILL);
    return true;
  }

  std::filesystem::path folder_;
  std::filesystem::path desktop_;
  runtime::Runtime runtime_ = runtime::testing::make_runtime(2);
  std::unique_ptr<RecordingWindows> recording_;
};

TEST_F(PageProcessTest, AnEndedPageIsReloadedHiddenThenASecondEndWithinAMinuteAsksFirst) {
  i18n::set_locale("en");
  window::testing::InstalledClock clock(std::make_shared<window::testing::ManualClock>());
  recording_ = std::make_unique<RecordingWindows>(folder_);
  app::MainWindowHost host{recording_->windows, std::string(kReportLoads)};
  logging::testing::AppLog log;
  ASSERT_TRUE(runtime_.handle().block_on(
      [&host]() -> runtime::Task<bool> { co_return co_await window_manager::create_main_window(host, true); }));
  auto window = recording_->windows->find_web("main");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(loaded(1, *window));
  ASSERT_TRUE(holds_within(20s, [&] { return window->is_visible().value_or(false); }));
  ASSERT_TRUE(window->hide().ok());

  ASSERT_TRUE(kill_web_processes());
  ASSERT_TRUE(loaded(2, *window));
  EXPECT_THAT(log.lines(), Contains("WARN [Window] the main window's page process crashed; reloading the page"));
  EXPECT_FALSE(window->is_visible().value_or(true));
  EXPECT_FALSE(std::filesystem::exists(desktop_ / "dialogs"));

  // Half a minute later: the box, answered with its button, then the page.
  clock.clock->advance(30s);
  std::ofstream(desktop_ / "answers") << "ok\n";
  ASSERT_TRUE(kill_web_processes());
  ASSERT_TRUE(loaded(3, *window));
  EXPECT_EQ(read_file(desktop_ / "dialogs"),
            "message title=Quenor text=The window's page stopped twice within a minute. Press the button to load "
            "it again.\n");
  EXPECT_THAT(log.lines(), Contains("WARN [Window] the main window's page process crashed again within a minute; "
                                    "asking before reloading"));
  EXPECT_THAT(log.lines(), Contains("INFO [Window] reloading the main window's page as its message asked"));
  EXPECT_FALSE(window->is_visible().value_or(true));

  // A minute and more after the last end, an end reloads at once again.
  clock.clock->advance(61s);
  ASSERT_TRUE(kill_web_processes());
  ASSERT_TRUE(loaded(4, *window));
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "WARN [Window] the main window's page process crashed; reloading the page"),
            2);
  EXPECT_TRUE(window->destroy().ok());
}

}  // namespace
}  // namespace app_testing
