// The WebView2 windows where no runtime runs: the start-up answer without
// one, and the window itself with a runtime that cannot load.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "platform/windows/ui_loop.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/webview2_windows.hpp"

namespace platform::webview2 {
namespace {

namespace fs = std::filesystem;

TEST(PlatformWebViewWindowsTest, WithoutARuntimeTheWindowsAreNotMade) {
  if (!platform::testing::running_under_wine()) GTEST_SKIP() << "only Wine is known to lack the runtime";
  Result<std::shared_ptr<WebViewWindowSystem>> made = WebViewWindowSystem::make({});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(fmt::format("{:#}", made.error()),
            "the WebView2 runtime is missing; install the Microsoft Edge WebView2 Runtime and start Quenor again");
}

TEST(PlatformWebViewWindowsTest, PageUrisAreTheSchemesLocalhost) {
  EXPECT_EQ(app_page_uri("tarnwell-app", "/"), "tarnwell-app://localhost/");
  // The argument comes without a leading slash here and the URI still gets exactly one, while "/"
  // on its own is not doubled.
  EXPECT_EQ(app_page_uri("tarnwell-app", "settings"), "tarnwell-app://localhost/settings");
  EXPECT_EQ(json_string("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
  EXPECT_NE(page_prelude_script().find("window.webkit.messageHandlers.quenor"), std::string_view::npos);
}

// A fixed-version runtime whose DLL is no library: the window is made, its
// commands act, and the webview's failure is reported for it.
TEST(PlatformWebViewWindowsTest, AWindowWhoseWebviewFailsStillTakesItsCommands) {
  fs::path runtime = fs::temp_directory_path() / "quenor-fixed-runtime";
  fs::create_directories(runtime / "EBWebView" / "x64");
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // loop thread starts.
  std::ofstream(runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "not a dll";
  ASSERT_EQ(::_wputenv_s(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.wstring().c_str()), 0);

  // Two separate answers cross threads: the webview's failure and the outcome of the commands. A
  // promise takes one value only, so each early exit below sets done and returns at once.
  std::promise<std::string> failure;
  std::promise<std::string> done;
  std::thread loop([&] {
    if (!ui::open()) {
      done.set_value("the loop did not open");
      return;
    }
    WebSettings settings;
    settings.scheme = "tarnwell-app";
    settings.data_dir = runtime / "data";
    settings.webview_failed = [&](std::string_view label, const Error& error) {
      failure.set_value(fmt::format("{}: {:#}", label, error));
    };
    // Making the window system must succeed even with the unloadable DLL; the failure is expected
    // later, through webview_failed.
    Result<std::shared_ptr<WebViewWindowSystem>> made = WebViewWindowSystem::make(settings);
    if (!made.ok()) {
      done.set_value(fmt::format("{:#}", made.error()));
      return;
    }
    std::shared_ptr<WebViewWindowSystem> windows = *made;
    // The commands come from a second thread because this one is about to be held by ui::run. The
    // thread keeps its own reference to the window system.
    std::thread commands([&, windows] {
      // Run on the spot, so that every early return becomes the outcome string and still reaches
      // the set_value and ui::quit below.
      std::string outcome = [&]() -> std::string {
        WindowOptions options;
        options.label = "main";
        options.title = "Quenor";
        options.background = Rgba{0x1e, 0x1e, 0x1e, 255};
        Result<std::shared_ptr<Window>> built = windows->build(options);
        if (!built.ok()) return fmt::format("build: {:#}", built.error());
        std::shared_ptr<Window> window = *built;
        if (windows->build(options).ok()) return "a second window of the label was built";
        int closes = 0;
        // The handler counts the requests and vetoes each one, which the close check further down
        // relies on.
        window->on_event([&](WindowEvent& event) {
          if (auto* close = std::get_if<CloseRequested>(&event)) {
            ++closes;
            close->prevent();
          }
        });
        // A failed query counts as the wrong answer: value_or(false) where true is wanted,
        // value_or(true) where false is.
        if (!window->show().ok() || !window->is_visible().value_or(false)) return "not shown";
        if (!window->set_title("Quenor Dashboard").ok()) return "no title";
        if (!window->set_position({120, 90}).ok() || window->outer_position().value_or(Position{}) != Position{120, 90})
          return "not moved";
        if (!window->shows_on_a_monitor({120, 90}, {800, 600}).value_or(false)) return "off the screen it is on";
        // A move to a monitor of another DPI: the system's suggested
        // rectangle is taken as it is.
        HWND shown = ::FindWindowW(L"QuenorWebWindow", L"Quenor Dashboard");
        // The lookup goes by the title set above, so it would miss if the window still had its
        // first title, "Quenor".
        if (!shown) return "no window of the class and title";
        // The edges give 1100 - 200 = 900 by 850 - 150 = 700, the size checked below; 144 DPI is
        // 150% of 96. SendMessageW returns only once the window has handled the message, so the
        // position can be read straight away.
        RECT suggested{200, 150, 1100, 850};
        ::SendMessageW(shown, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        if (window->outer_position().value_or(Position{}) != Position{200, 150} ||
            window->outer_size().value_or(PhysicalSize{}) != PhysicalSize{900, 700})
          return "not placed on the suggested rectangle";
        if (window->shows_on_a_monitor({-30000, -30000}, {800, 600}).value_or(true)) return "on a screen far away";
        if (!window->hide().ok() || window->is_visible().value_or(true)) return "not hidden";
        // A vetoed close still reports success; the handler has run once and the label is still
        // found.
        if (!window->close().ok() || closes != 1 || !windows->find("main")) return "the vetoed close went through";
        // The vetoing handler is still in place, yet destroy must remove the window.
        if (!window->destroy().ok() || windows->find("main")) return "not destroyed";
        // The shared pointer outlives the window, so a late command has to come back as an error.
        if (window->show().ok()) return "a destroyed window took a command";
        return "ok";
      }();
      done.set_value(outcome);
      ui::quit();
    });
    ui::run();
    commands.join();
  });
  std::future<std::string> outcome = done.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  std::string result = outcome.get();
  // With the loop thread finished, the failure must already be there, which is why the wait for it
  // below is zero seconds.
  loop.join();
  EXPECT_EQ(result, "ok");
  std::future<std::string> failed = failure.get_future();
  ASSERT_EQ(failed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  std::string text = failed.get();
  EXPECT_TRUE(text.starts_with("main: the WebView2 runtime is missing")) << text;
  std::error_code ec;
  // The error_code overload keeps a failed clean-up from throwing out of the test.
  fs::remove_all(runtime, ec);
}

}  // namespace
}  // namespace platform::webview2
