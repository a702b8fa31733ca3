// The main window at start-up on a real display: theme, size, hidden until
// its page has loaded, silent start; and the page carrier of the webview.
#include <atomic>
#include <chrono>
#include <fstream>

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/gtk/gtk_app.hpp"
#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/tests/gtk_test_home.hpp"
#include "app/gtk/webview_page.hpp"
#include "feat/window/main_window.hpp"
#include "feat/window/testing/manual_clock.hpp"
#include "config/config.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"
#include "platform/registry.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "utils/dirs.hpp"

namespace app_testing {
namespace {

using runtime::testing::holds_within;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;
using namespace std::chrono_literals;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new GtkDisplay);

constexpr std::string_view kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// The same colours as #2E303D and #F5F5F5 in the script test below.
constexpr platform::Rgba kDark{0x2E, 0x30, 0x3D, 0xFF};
constexpr platform::Rgba kLight{0xF5, 0xF5, 0xF5, 0xFF};

// Sets the value that stands for the system's light or dark choice, or removes it when `value` is
// absent. The result of the removal is ignored because the value may not exist. It stays set after
// the call, so a test that depends on it sets it first.
void set_light_theme_value(std::optional<std::uint32_t> value) {
  auto key = platform::registry::Key::create(platform::registry::Root::CurrentUser, kPersonalize,
                                             platform::registry::Access::QueryAndSet);
  ASSERT_TRUE(key.ok()) << key.error().chain();
  if (value) {
    ASSERT_TRUE(key->set_value("AppsUseLightTheme", platform::registry::Value::dword(*value)).ok());
  } else {
    (void)key->delete_value("AppsUseLightTheme");
  }
}

// Gives every test a web folder of its own and a runtime to run the window tasks on. Pages write
// to localStorage, and with a shared folder a theme cached by one test could show up in the next.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QN_REQUIRE_DISPLAY();
    static int serial = 0;
    // The static counter gives web-1, web-2 and so on within one run of the program.
    folder_ = test_root() / ("web-" + std::to_string(++serial));
  }

  // Absent arguments clear the setting instead of keeping an earlier test's value, as the
  // configuration is shared by the whole process.
  void set_settings(std::optional<std::string> theme_mode, std::optional<bool> silent) {
    runtime_.handle().block_on([theme_mode, silent]() -> runtime::Task<void> {
      Draft<IKestrin> settings = co_await Config::kestrin();
      settings.edit_draft([&](IKestrin& record) {
        record.theme_mode = theme_mode ? std::optional<TriStr>(*theme_mode) : std::nullopt;
        record.enable_silent_start = silent;
      });
      settings.apply();
    });
  }

  // Runs the creation to its end on the fixture's runtime and returns its answer. The page may
  // still be loading then, so callers wait for visibility or for a message.
  bool create(app::MainWindowHost& host, bool should_create) {
    return runtime_.handle().block_on([&host, should_create]() -> runtime::Task<bool> {
      co_return co_await window_manager::create_main_window(host, should_create);
    });
  }

  std::filesystem::path folder_;
  runtime::Runtime runtime_ = runtime::testing::make_runtime(2);
};

// The page reports what the theme script set before the page's own code.
constexpr std::string_view kReportTheme = R"js(document.addEventListener("DOMContentLoaded", function () {
  window.webkit.messageHandlers.quenor.postMessage(JSON.stringify({
    mode: window.__KESTRIN_INITIAL_THEME_MODE,
    theme: document.documentElement.getAttribute("data-theme"),
    preferred: window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light",
    cached: localStorage.getItem("kestrin-theme-mode-cache")
  }));
});)js";

// The mode words are case-sensitive: "Dark" and "auto" count as "system", as an absent word does.
// In system mode the window theme stays unset, and only the background follows the registry value:
// 1 gives light, 0 or no value gives dark.
TEST(ThemeChoiceTest, ModeWordsAndTheSystemValuePickTheBackground) {
  QN_REQUIRE_DISPLAY();
  (void)test_root();
  struct Case {
    std::optional<std::string> word;
    std::optional<std::uint32_t> light_value;
    resolve::window::ThemeChoice expected;
  };
  // The first two rows set the registry value against the word, which shows that an explicit mode
  // wins over the system.
  const Case cases[] = {
      {"dark", 1, {"dark", platform::WindowTheme::Dark, kDark}},
      {"light", 0, {"light", platform::WindowTheme::Light, kLight}},
      {"Dark", 1, {"system", std::nullopt, kLight}},
      {"Dark", 0, {"system", std::nullopt, kDark}},
      {"auto", std::nullopt, {"system", std::nullopt, kDark}},
      {std::nullopt, 1, {"system", std::nullopt, kLight}},
      {std::nullopt, 0, {"system", std::nullopt, kDark}},
  };
  for (const Case& c : cases) {
    set_light_theme_value(c.light_value);
    auto word = c.word ? std::optional<TriStr>(*c.word) : std::nullopt;
    EXPECT_EQ(resolve::window::theme_choice(word), c.expected) << c.word.value_or("(absent)");
  }
}

TEST(ThemeChoiceTest, HeaderCarriesTheModeAndTheTwoConstantColours) {
  std::string script = resolve::window::theme_mode_script_line("Dark", "#2E303D", "#F5F5F5");
  // Compares everything before the script's function, so an extra or missing header line fails as
  // well. "Dark" is written as "system" here too.
  EXPECT_EQ(script.substr(0, script.find("(function")),
            "window.__KESTRIN_INITIAL_THEME_MODE = \"system\";\n"
            "window.__KESTRIN_INITIAL_THEME_COLORS = { darkBg: \"#2E303D\", lightBg: \"#F5F5F5\" };\n");
  EXPECT_THAT(resolve::window::theme_mode_script_line("dark", "#2E303D", "#F5F5F5"),
              ::testing::StartsWith("window.__KESTRIN_INITIAL_THEME_MODE = \"dark\";\n"));
}

TEST_F(MainWindowTest, SmallWindowsBecomeTheInitialSizeCentred) {
  RecordingWindows recording(folder_);
  struct Case {
    platform::LogicalSize size;
    platform::PhysicalSize expected;
    std::optional<platform::gtk::Position> position;
  };
  // A window is kept at 520x520 and replaced when one side is shorter: 519 is one pixel too
  // narrow, 400 too low. The position centres 940x700 on a 1280x1024 screen: (1280 - 940) / 2 =
  // 170 and (1024 - 700) / 2 = 162.
  const Case cases[] = {
      {{520, 520}, {520, 520}, std::nullopt},
      {{519, 800}, {940, 700}, platform::gtk::Position{170, 162}},
      {{800, 400}, {940, 700}, platform::gtk::Position{170, 162}},
  };
  int index = 0;
  for (const Case& c : cases) {
    platform::WindowOptions options;
    options.label = "fit-" + std::to_string(index++);
    options.inner_size = c.size;
    // Set below all the sizes tried, so that the minimum does not change them before
    // fit_initial_size sees them.
    options.min_inner_size = {100, 100};
    auto window = recording.windows->build(options);
    ASSERT_TRUE(window.ok()) << window.error().chain();
    resolve::window::fit_initial_size(**window);
    auto size = (*window)->outer_size();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, c.expected) << c.size.width << "x" << c.size.height;
    // The size that is kept has no expected position, since only a resized window is centred.
    if (c.position) {
      auto position = recording.windows->find_web((*window)->label())->outer_position();
      ASSERT_TRUE(position.ok());
      EXPECT_EQ(*position, *c.position) << c.size.width << "x" << c.size.height;
    }
    EXPECT_TRUE((*window)->destroy().ok());
  }
}

TEST_F(MainWindowTest, DecorationsFollowTheOptionsAndRequests) {
  RecordingWindows recording(folder_);
  platform::WindowOptions options;
  options.label = "frameless";
  options.decorations = false;
  auto window = recording.windows->build(options);
  ASSERT_TRUE(window.ok()) << window.error().chain();
  EXPECT_EQ((*window)->is_decorated().value(), false);
  EXPECT_TRUE((*window)->set_decorations(true).ok());
  EXPECT_EQ((*window)->is_decorated().value(), true);
  EXPECT_TRUE((*window)->set_decorations(false).ok());
  EXPECT_EQ((*window)->is_decorated().value(), false);
  EXPECT_TRUE((*window)->destroy().ok());
}

// The test display has no window manager to answer a maximize or a
// fullscreen, so the window reads back what was asked for: what a window
// closed right after its restore must remember.
TEST_F(MainWindowTest, AskedStatesReadBackBeforeTheWindowManagerAnswers) {
  RecordingWindows recording(folder_);
  platform::WindowOptions options;
  options.label = "asked";
  auto window = recording.windows->build(options);
  ASSERT_TRUE(window.ok()) << window.error().chain();
  EXPECT_EQ((*window)->is_maximized().value(), false);
  EXPECT_TRUE((*window)->maximize().ok());
  // Read at once and without a wait, since on this display no answer would come.
  EXPECT_EQ((*window)->is_maximized().value(), true);
  EXPECT_TRUE((*window)->set_fullscreen(true).ok());
  EXPECT_EQ((*window)->is_fullscreen().value(), true);
  EXPECT_TRUE((*window)->unmaximize().ok());
  EXPECT_TRUE((*window)->set_fullscreen(false).ok());
  EXPECT_EQ((*window)->is_maximized().value(), false);
  EXPECT_EQ((*window)->is_fullscreen().value(), false);
  EXPECT_TRUE((*window)->destroy().ok());
}

// The request callback watches the window from inside the page load: if the window is visible when
// the document is asked for, the counter rises. The test then waits for the window to appear and
// checks that the counter stayed at 0.
TEST_F(MainWindowTest, DarkModeWindowIsHiddenUntilItsPageHasLoaded) {
  set_settings("dark", std::nullopt);
  std::atomic<int> visible_while_loading{0};
  // Declared before the recording because the callback refers to it, and filled in afterwards,
  // since the window system exists only once the recording is built. Until then the callback sees
  // null and counts nothing.
  std::shared_ptr<platform::gtk::GtkWindowSystem> windows;
  RecordingWindows recording(folder_, [&](std::string_view path) {
    // Only requests for the document count; other files of the page are passed over.
    if (path != "/" && path != "/index.html") return;
    auto window = windows ? windows->find("main") : nullptr;
    // A failed query counts as visible, so an error here fails the test instead of hiding the
    // problem.
    if (window && window->is_visible().value_or(true)) ++visible_while_loading;
  });
  windows = recording.windows;
  app::MainWindowHost host{windows, std::string(kReportTheme)};
  logging::testing::AppLog log;

  ASSERT_TRUE(create(host, true));
  auto window = windows->find("main");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(holds_within(20s, [&] { return window->is_visible().value_or(false); }));
  EXPECT_EQ(visible_while_loading.load(), 0);
  EXPECT_TRUE(holds_within(5s, [&] { return window->is_focused().value_or(false); }));
  EXPECT_EQ(window->theme().value_or(platform::WindowTheme::Light), platform::WindowTheme::Dark);
  EXPECT_EQ(window->outer_size().value_or(platform::PhysicalSize{}), (platform::PhysicalSize{940, 700}));
  ASSERT_TRUE(holds_within(5s, [&] { return !recording.texts().empty(); }));
  // The browser's own preference is left open, since an explicit dark mode must win whatever it
  // is. The cached value shows that the mode was also stored for the page's later use.
  EXPECT_THAT(recording.texts().front(),
              ::testing::MatchesRegex(R"(\{"mode":"dark","theme":"dark","preferred":"[a-z]+","cached":"dark"\})"));
  EXPECT_TRUE(recording.messages().front().app_origin);
  EXPECT_THAT(log.lines(), Contains("DEBUG [Window] 开始创建主窗口, should_create=true"));
  EXPECT_THAT(log.lines(), Contains("INFO [Window] 新窗口创建成功，等待前端渲染后显示"));
  EXPECT_TRUE(window->destroy().ok());
}

// No colour is expected by name: in system mode the page follows what the browser reports, so its
// theme and its cached value are compared with the preference sent in the same message.
TEST_F(MainWindowTest, CapitalisedModeFollowsTheBrowserPreference) {
  set_settings("Dark", std::nullopt);
  set_light_theme_value(0);
  RecordingWindows recording(folder_);
  app::MainWindowHost host{recording.windows, std::string(kReportTheme)};
  ASSERT_TRUE(create(host, true));
  ASSERT_TRUE(holds_within(20s, [&] { return !recording.texts().empty(); }));
  auto report = boost::json::parse(recording.texts().front()).as_object();
  EXPECT_EQ(report.at("mode"), "system");
  EXPECT_EQ(report.at("theme"), report.at("preferred"));
  EXPECT_EQ(report.at("cached"), report.at("preferred"));
  EXPECT_TRUE(recording.windows->find("main")->destroy().ok());
}

// Follows one window through a silent start: creation is declined, the first restore builds it,
// closing hides it and the second restore shows the same object again.
TEST_F(MainWindowTest, SilentStartBuildsNoWindowUntilItIsRestored) {
  set_settings(std::nullopt, true);
  RecordingWindows recording(folder_);
  logging::testing::AppLog log;
  auto desktop = app::make_gtk_desktop({recording.windows, recording.content, std::string()});
  // The answer false means that no window was made, and is not an error; the log has the start
  // line but no success line.
  bool created = runtime_.handle().block_on(
      [&desktop]() -> runtime::Task<bool> { co_return co_await desktop->create_main_window(false); });
  EXPECT_FALSE(created);
  EXPECT_EQ(recording.windows->find("main"), nullptr);
  EXPECT_THAT(log.lines(), Contains("DEBUG [Window] 开始创建主窗口, should_create=false"));
  EXPECT_THAT(log.lines(), Not(Contains("INFO [Window] 新窗口创建成功，等待前端渲染后显示")));

  // Set before restore_main_window, which is called from plain code and not from a task on this
  // runtime.
  runtime::RuntimeHandle::set_global(runtime_.handle());
  // This clock moves only when the test advances it, so the window code sees no time pass during
  // the real waits below.
  window::testing::InstalledClock clock(std::make_shared<window::testing::ManualClock>());
  desktop->restore_main_window();
  ASSERT_TRUE(holds_within(20s, [&] {
    auto window = recording.windows->find("main");
    return window && window->is_visible().value_or(false);
  }));
  EXPECT_THAT(log.lines(), Contains("DEBUG [Window] 开始创建主窗口, should_create=true"));

  // Closing hides the window; it is still there to be shown again.
  auto window = recording.windows->find("main");
  ASSERT_TRUE(window->close().ok());
  // A failed query reads as visible here and as hidden in the waits, so in both places an error
  // fails the test.
  EXPECT_FALSE(window->is_visible().value_or(true));
  // Puts one second between the two restores as the window code sees it.
  clock.clock->advance(1s);
  desktop->restore_main_window();
  EXPECT_TRUE(holds_within(5s, [&] { return window->is_visible().value_or(false); }));
  // The same pointer shows that the window was kept and not built anew.
  EXPECT_EQ(recording.windows->find("main"), window);
  EXPECT_TRUE(window->destroy().ok());
}

// The carrier alone: texts of any shape pass both ways in order.
constexpr std::string_view kEchoShim = R"js(window.__QUENOR_IPC__ = {
  __deliver: function (text) { window.webkit.messageHandlers.quenor.postMessage("echo:" + text); }
};)js";

// Posts 1003 texts into the page, whose shim sends each one back with "echo:" in front, and
// compares the whole list. The first three are the awkward ones: quotes, backslashes and a closing
// script tag; a line break, U+2028 and Chinese characters; and an empty text, which returns as
// "echo:".
TEST_F(MainWindowTest, DeliveredTextsComeBackUnchangedAndInOrder) {
  RecordingWindows recording(folder_);
  platform::WindowOptions options;
  options.label = "carrier";
  options.initialization_script = std::string(kEchoShim);
  std::atomic<bool> loaded{false};
  // Once true it stays true, so a later load event of another kind cannot undo it.
  options.on_page_load = [&](platform::PageLoad load) { loaded = loaded || load == platform::PageLoad::Finished; };
  auto built = recording.windows->build(options);
  ASSERT_TRUE(built.ok()) << built.error().chain();
  // The shim has to be in the page before the first post, or there would be nothing to receive the
  // text.
  ASSERT_TRUE(holds_within(20s, [&] { return loaded.load(); }));
  app::gtk::WebviewPage page(recording.windows->find_web("carrier"));
  std::vector<std::string> sent = {R"({"id":1,"ok":true,"value":"quote \" backslash \\ </script>"})",
                                   "line\nbreak \u2028 \xe4\xb8\xad\xe6\x96\x87", ""};
  for (int i = 0; i < 1000; ++i) sent.push_back(std::to_string(i));
  for (const auto& text : sent) page.post(text);
  // Waits for at least as many texts as were sent; the comparison below then catches extra,
  // missing or reordered ones.
  ASSERT_TRUE(holds_within(20s, [&] { return recording.texts().size() >= sent.size(); }));
  std::vector<std::string> expected;
  for (const auto& text : sent) expected.push_back("echo:" + text);
  EXPECT_EQ(recording.texts(), expected);
  EXPECT_EQ(recording.messages().front().page_uri, "tarnwell-app://localhost/");
  EXPECT_TRUE((*built)->destroy().ok());
}

// The first page tries to go to another site and 300 ms later to /settings. Exactly two messages
// are expected, both from the application's origin, so the outside page neither loaded nor posted
// anything.
TEST_F(MainWindowTest, PagesNeverLeaveTheApplicationsOrigin) {
  RecordingWindows recording(folder_);
  platform::WindowOptions options;
  options.label = "navigation";
  std::atomic<int> finished{0};
  // Adds 1 for a finished load and 0 for other events; the total is shown only if the wait below
  // fails.
  options.on_page_load = [&](platform::PageLoad load) { finished += load == platform::PageLoad::Finished; };
  // The script runs in both documents. The path check stops the second one after its message, or
  // it would start the same navigations again. The timer belongs to the first page, so /settings
  // is reached only if that page survived the outside navigation.
  options.initialization_script =
      R"js(document.addEventListener("DOMContentLoaded", function () {
        window.webkit.messageHandlers.quenor.postMessage(location.href);
        if (location.pathname !== "/") return;
        location.href = "https://example.com/";
        setTimeout(function () { location.href = "/settings"; }, 300);
      });)js";
  auto built = recording.windows->build(options);
  ASSERT_TRUE(built.ok());
  ASSERT_TRUE(holds_within(20s, [&] { return recording.texts().size() >= 2; })) << finished.load();
  EXPECT_THAT(recording.texts(), ElementsAre("tarnwell-app://localhost/", "tarnwell-app://localhost/settings"));
  EXPECT_TRUE((*built)->destroy().ok());
}

TEST_F(MainWindowTest, IconsComeOnlyByPlainName) {
  (void)test_root();
  auto icons = dirs::icons_dir();
  ASSERT_TRUE(icons.ok());
  std::filesystem::create_directories(*icons);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // icon is served.
  std::ofstream(*icons / "common-17.png", std::ios::binary) << "PNG-BYTES";
  // A file outside the icon folder, there for the climbing paths below to aim at.
  std::ofstream(test_root() / "secret.txt") << "secret";
  app::gtk::PageContent content(embedded::fixture_assets());
  auto served = content.serve("/icons/common-17.png");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "image/png");
  EXPECT_EQ(served.body, "PNG-BYTES");
  // An icon can be an SVG, which may hold script; opened as a document under this policy it can
  // neither run script nor load anything. The nosniff header keeps the browser to the declared
  // type.
  EXPECT_THAT(served.headers,
              ElementsAre(Pair("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"),
                          Pair("X-Content-Type-Options", "nosniff")));
  // The escapes stand for a slash (%2F), two dots (%2E%2E), a backslash (%5C) and a line break
  // (%0A), so the check has to work on the decoded name. An empty name, a missing file and the
  // cache path get the same 404, so the status does not tell a forbidden name from an absent one.
  for (std::string_view refused : {"/icons/..%2F..%2Fsecret.txt", "/icons/%2E%2E", "/icons/a%5Cb", "/icons/a%0Ab",
                                   "/icons/", "/icons/missing.png", "/icons/cache/..%2F..%2Fsecret.txt"})
    EXPECT_EQ(content.serve(refused).status, 404) << refused;
}

// /settings is a route of the page and comes back as the HTML document with the policy. The
// controller's sources follow the application's own origin at the end of connect-src in the order
// given, with http and ws listed separately because each scheme needs its own entry.
TEST_F(MainWindowTest, DocumentsCarryThePolicyWithTheControllerSources) {
  app::gtk::PageContent content(embedded::fixture_assets());
  content.set_controller_sources({"http://127.0.0.1:9097", "ws://127.0.0.1:9097"});
  auto page = content.serve("/settings");
  EXPECT_EQ(page.content_type, "text/html");
  // Stops the test here if the count is wrong, since the next checks index the first header.
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
  EXPECT_THAT(page.headers[0].second,
              ::testing::EndsWith("connect-src tarnwell-app://localhost http://127.0.0.1:9097 ws://127.0.0.1:9097"));
  // The policy belongs to documents; a font is served with its type and no extra headers.
  EXPECT_TRUE(content.serve("/assets/twemoji-Rt5y6U7i.ttf").headers.empty());
  EXPECT_EQ(content.serve("/assets/twemoji-Rt5y6U7i.ttf").content_type, "font/ttf");
}

}  // namespace
}  // namespace app_testing
