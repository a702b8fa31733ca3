// The main window manager and lightweight mode on a real display: show,
// hide on close, activation with a failing request, the rate limit, and
// the window's end and rebirth in lightweight mode with its automatic mode.
// The display is the one main_window_test.cpp sets up for this binary.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/gtk/gtk_app.hpp"
#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/tests/gtk_test_home.hpp"
#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "feat/window/lightweight.hpp"
#include "feat/window/testing/manual_clock.hpp"
#include "feat/window/window.hpp"
#include "feat/window/window_manager.hpp"
#include "feat/window/window_state.hpp"
#include "logging/testing/app_log.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace app_testing {
namespace {

using runtime::testing::holds_within;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using window_manager::WindowOperationResult;
using namespace std::chrono_literals;

// The real main window, with its requests recorded and the focus request
// failing on demand.
class ScriptedWindow final : public platform::Window {
 public:
  explicit ScriptedWindow(std::shared_ptr<platform::Window> real) : real_(std::move(real)) {}

  // Returns a copy taken under the lock, so a matcher can walk the list while a runtime thread may
  // still be adding to it.
  std::vector<std::string> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }
  // While true, the focus request is recorded and answered with an error, and the real window
  // never receives it. A plain flag without the lock, so set it before starting the operation that
  // reads it.
  bool fail_focus = false;
  // Makes the window claim to be minimized while the real one is left as it is. It stays set until
  // an unminimize request clears it, so a test does not need a window manager that really
  // iconifies windows.
  bool report_minimized = false;

  std::string label() const override { return real_->label(); }
  Result<platform::PhysicalSize> outer_size() const override { return real_->outer_size(); }
  Result<platform::PhysicalSize> inner_size() const override { return real_->inner_size(); }
  Result<platform::Position> outer_position() const override { return real_->outer_position(); }
  Result<double> scale_factor() const override { return real_->scale_factor(); }
  Result<bool> is_visible() const override { return real_->is_visible(); }
  Result<bool> is_focused() const override { return real_->is_focused(); }
  Result<bool> is_minimized() const override {
    if (report_minimized) return true;
    return real_->is_minimized();
  }
  Result<bool> is_maximized() const override { return real_->is_maximized(); }
  Result<bool> is_fullscreen() const override { return real_->is_fullscreen(); }
  Result<bool> is_decorated() const override { return real_->is_decorated(); }
  Result<platform::WindowTheme> theme() const override { return real_->theme(); }
  Status show() override { return record("show", real_->show()); }
  Status hide() override { return record("hide", real_->hide()); }
  Status set_focus() override {
    if (fail_focus) return record("set_focus", Error("focus refused"));
    return record("set_focus", real_->set_focus());
  }
  Status minimize() override { return real_->minimize(); }
  // The flag is dropped before the real call, so from here on is_minimized() gives the real
  // window's answer again.
  Status unminimize() override {
    report_minimized = false;
    return record("unminimize", real_->unminimize());
  }
  Status maximize() override { return real_->maximize(); }
  Status unmaximize() override { return real_->unmaximize(); }
  Status set_fullscreen(bool on) override { return real_->set_fullscreen(on); }
  // The two directions are recorded under different texts, so a test can tell a raise followed by
  // its release from two raises.
  Status set_always_on_top(bool on) override {
    return record(on ? "always_on_top true" : "always_on_top false", real_->set_always_on_top(on));
  }
  Status set_decorations(bool decorated) override { return real_->set_decorations(decorated); }
  Status set_size(platform::LogicalSize size) override { return real_->set_size(size); }
  Status set_position(platform::Position position) override { return real_->set_position(position); }
  Result<bool> shows_on_a_monitor(platform::Position position, platform::PhysicalSize size) const override {
    return real_->shows_on_a_monitor(position, size);
  }
  Result<platform::PhysicalSize> work_area_size(platform::Position position) const override {
    return real_->work_area_size(position);
  }
  Status center() override { return real_->center(); }
  Status set_title(std::string title) override { return real_->set_title(std::move(title)); }
  Status set_theme(std::optional<platform::WindowTheme> theme) override { return real_->set_theme(theme); }
  Status set_background_color(platform::Rgba color) override { return real_->set_background_color(color); }
  Status set_webview_background_color(platform::Rgba color) override {
    return real_->set_webview_background_color(color);
  }
  Status start_dragging() override { return real_->start_dragging(); }
  Status open_devtools() override { return real_->open_devtools(); }
  Status reload() override { return record("reload", real_->reload()); }
  Status close() override { return record("close", real_->close()); }
  Status destroy() override { return record("destroy", real_->destroy()); }
  platform::ListenerId on_event(std::function<void(platform::WindowEvent&)> listener) override {
    return real_->on_event(std::move(listener));
  }
  void remove_listener(platform::ListenerId id) override { real_->remove_listener(id); }

 private:
  // The real call is an argument of this one, so it has already run when the lock is taken: the
  // lock is not held while the toolkit works, and the list is in order of completion. Failed calls
  // are listed like successful ones, and the status passes through unchanged.
  Status record(std::string call, Status status) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
    return status;
  }

  std::shared_ptr<platform::Window> real_;
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

// Hands out the scripted wrapper as the main window.
class ScriptedWindows final : public platform::WindowSystem {
 public:
  ScriptedWindows(std::shared_ptr<platform::WindowSystem> real, std::shared_ptr<ScriptedWindow> main)
      : real_(std::move(real)), main_(std::move(main)) {}
  Result<std::shared_ptr<platform::Window>> build(platform::WindowOptions options) override {
    return real_->build(std::move(options));
  }
  // The wrapper is given out only while the real system still has a main window. Once that is
  // destroyed the lookup falls through to the real system, so code that asks whether a window
  // exists is not misled by the wrapper, which outlives it.
  std::shared_ptr<platform::Window> find(std::string_view label) const override {
    if (label == "main" && real_->find(label)) return main_;
    return real_->find(label);
  }
  // The list holds the real windows, not the wrapper: requests made through it are not recorded.
  std::vector<std::shared_ptr<platform::Window>> windows() const override { return real_->windows(); }

 private:
  std::shared_ptr<platform::WindowSystem> real_;
  std::shared_ptr<ScriptedWindow> main_;
};

// Each test gets its own clock and window system, but the runtime, the settings, the global handle
// and the lightweight mode outlive a test. SetUp() and TearDown() therefore put those back by
// hand, and tests move the manual clock instead of waiting for limits and countdowns.
class WindowManagerTest : public ::testing::Test {
 protected:
  // Runs a coroutine on the suite's runtime and holds the test's thread until it ends, handing
  // back its result.
  template <class F>
  auto block(F body) {
    return runtime_.handle().block_on(std::move(body));
  }
  void SetUp() override {
    QN_REQUIRE_DISPLAY();
    // Counts the tests that got this far. It names a fresh directory for each (wm-1, wm-2) and
    // spaces their clocks 100 seconds apart: the first starts at 10'100'000 ms, the second at
    // 10'200'000 ms.
    static int serial = 0;
    recording_ = std::make_unique<RecordingWindows>(test_root() / ("wm-" + std::to_string(++serial)));
    // The rate limit's last operation lives for the process: each test's
    // clock starts well after any time an earlier test left there.
    clock_.clock->set(10'000'000 + static_cast<std::uint64_t>(serial) * 100'000);
    runtime::RuntimeHandle::set_global(runtime_.handle());
    window_manager::install_host({recording_->windows, std::string()});
    // Clears what an earlier test may have set, so no automatic countdown is configured unless the
    // test asks for one.
    set_auto_mode(std::nullopt, std::nullopt);
  }
  void TearDown() override {
    // GoogleTest runs TearDown() even after SetUp() has skipped, and then there is nothing to
    // undo.
    if (!recording_) return;
    // The mode is left first, because leaving it can build a new main window, which the next step
    // then destroys. Outside the mode the result does not matter.
    block([]() -> runtime::Task<void> { (void)co_await lightweight::exit_lightweight_mode(); });
    // Destroyed rather than closed, since a close only hides the main window. The lookup goes to
    // the real system and so passes by any wrapper a test installed.
    if (auto window = recording_->windows->find("main")) (void)window->destroy();
    lightweight::disable_auto_lightweight_mode();
    // Lets go of the window system held by the global handle, which may be a test's wrapper,
    // before the fixture's own members are destroyed.
    handle::Handle::global().set_windows(nullptr);
  }

  WindowOperationResult show() {
    return block(
        []() -> runtime::Task<WindowOperationResult> { co_return co_await window_manager::show_main_window(); });
  }
  // A shown main window, its page loaded.
  std::shared_ptr<platform::Window> shown_window() {
    // One second is more than the 625 ms rate limit, so the show below is not refused because of
    // an operation just before it.
    clock_.clock->advance(1s);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    // After a failure the caller may get a null pointer.
    EXPECT_EQ(show(), WindowOperationResult::Created);
    auto window = recording_->windows->find("main");
    EXPECT_TRUE(window && holds_within(20s, [&] { return window->is_visible().value_or(false); }));
    return window;
  }
  // Also resets the theme and the start page on each call, so the window is built from the same
  // settings in each test. An empty value for either argument clears that setting.
  void set_auto_mode(std::optional<bool> on, std::optional<std::uint64_t> minutes) {
    block([on, minutes]() -> runtime::Task<void> {
      Draft<IKestrin> settings = co_await Config::kestrin();
      settings.edit_draft([&](IKestrin& record) {
        record.enable_auto_light_weight_mode = on;
        record.auto_light_weight_minutes = minutes;
        record.theme_mode = std::nullopt;
        record.start_page = std::nullopt;
      });
      settings.apply();
    });
  }
  // Installs the scripted main window over the real one.
  std::shared_ptr<ScriptedWindow> script_main_window() {
    // The main window must exist already: the wrapper forwards to this pointer without a check.
    // Call it after shown_window().
    auto scripted = std::make_shared<ScriptedWindow>(recording_->windows->find("main"));
    // Only the global handle sees the wrapper. recording_->windows still returns the real window,
    // so a test can act on that directly without adding to the recorded calls.
    handle::Handle::global().set_windows(std::make_shared<ScriptedWindows>(recording_->windows, scripted));
    return scripted;
  }

  // One runtime for the suite: the lightweight countdown runs on the
  // runtime of its first use.
  static void SetUpTestSuite() { suite_runtime.emplace(runtime::testing::make_runtime(2)); }
  static void TearDownTestSuite() { suite_runtime.reset(); }
  // Empty until the suite's set-up, and emptied again in its tear-down, so the runtime's threads
  // do not last into the destruction of statics.
  static inline std::optional<runtime::Runtime> suite_runtime;

  // Bound when the fixture is constructed, which GoogleTest does after SetUpTestSuite(), so the
  // optional already has its value.
  runtime::Runtime& runtime_ = *suite_runtime;
  // Declared before recording_ and therefore destroyed after it: the windows go while the manual
  // clock still exists.
  window::testing::InstalledClock clock_{std::make_shared<window::testing::ManualClock>()};
  std::unique_ptr<RecordingWindows> recording_;
};

TEST_F(WindowManagerTest, TheCloseButtonHidesAndTheNextShowBringsBackTheSameWindow) {
  auto window = shown_window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->close().ok());
  // Comparing pointers shows that the window itself was kept, not replaced by another with the
  // same label.
  EXPECT_EQ(recording_->windows->find("main"), window);
  // The fallback is the answer that fails the test, so a query that returns an error cannot pass
  // for a hidden window.
  EXPECT_FALSE(window->is_visible().value_or(true));
  EXPECT_EQ(window_manager::main_window_state().second, window_manager::MainWindowState::Hidden);

  clock_.clock->advance(1s);
  EXPECT_EQ(show(), WindowOperationResult::Shown);
  EXPECT_EQ(recording_->windows->find("main"), window);
  EXPECT_TRUE(window->is_visible().value_or(false));
}

TEST_F(WindowManagerTest, ShowOnAMinimisedWindowUnminimisesShowsAndFocuses) {
  ASSERT_NE(shown_window(), nullptr);
  auto scripted = script_main_window();
  // Set after the window is up and wrapped, so only the show below meets a minimized window.
  scripted->report_minimized = true;
  logging::testing::AppLog log;
  clock_.clock->advance(1s);
  EXPECT_EQ(show(), WindowOperationResult::Shown);
  // The match is exact in content and order. The on-top request is made and withdrawn at once, so
  // the window is raised without staying above the others.
  EXPECT_THAT(scripted->calls(),
              ElementsAre("unminimize", "show", "set_focus", "always_on_top true", "always_on_top false"));
  // The two log lines say that the window is minimized and is being restored, and that its
  // activation succeeded.
  EXPECT_THAT(log.lines(), Contains("DEBUG [Window] 窗口已最小化，正在取消最小化"));
  EXPECT_THAT(log.lines(), Contains("INFO [Window] 窗口激活成功"));
}

TEST_F(WindowManagerTest, AFailingFocusStillSendsTheOnTopPairAndFails) {
  auto window = shown_window();
  // Hidden before the wrapper goes in, so this hide is missing from the calls compared below.
  ASSERT_TRUE(window->hide().ok());
  auto scripted = script_main_window();
  scripted->fail_focus = true;
  logging::testing::AppLog log;
  clock_.clock->advance(1s);
  EXPECT_EQ(show(), WindowOperationResult::Failed);
  // The refused focus request does not cut the sequence short: both on-top requests follow it, and
  // only the result turns to Failed.
  EXPECT_THAT(scripted->calls(), ElementsAre("show", "set_focus", "always_on_top true", "always_on_top false"));
  // The warnings say that setting the focus failed, with the error's own text, and that the
  // activation failed in part.
  EXPECT_THAT(log.lines(), Contains("WARN [Window] 设置窗口焦点失败: focus refused"));
  EXPECT_THAT(log.lines(), Contains("WARN [Window] 窗口激活部分失败"));
}

TEST_F(WindowManagerTest, OperationsWithin625MsAreRefusedUnlessTheClockWentBack) {
  auto window = shown_window();
  ASSERT_TRUE(window->hide().ok());
  auto scripted = script_main_window();
  clock_.clock->advance(1s);
  EXPECT_EQ(show(), WindowOperationResult::Shown);
  // Hides the real window directly, past the window manager, so the last operation the rate limit
  // knows of is still the show above.
  ASSERT_TRUE(window->hide().ok());
  logging::testing::AppLog log;
  clock_.clock->advance(100ms);
  EXPECT_EQ(show(), WindowOperationResult::NoAction);
  EXPECT_THAT(log.lines(), ElementsAre("DEBUG [Window] window operation rate limited"));
  // 100 ms and 524 ms make 624 ms since the accepted show, the last millisecond that is still
  // refused.
  clock_.clock->advance(524ms);
  EXPECT_EQ(show(), WindowOperationResult::NoAction);
  // An hour back puts the present before the last operation. The show is accepted, so a clock set
  // back does not block the window until the old time comes round again.
  clock_.clock->set(clock_.clock->wall_millis() - 3'600'000);
  EXPECT_EQ(show(), WindowOperationResult::Shown);
}

TEST_F(WindowManagerTest, ToggleHidesAVisibleWindowAndShowsAMinimisedOne) {
  auto window = shown_window();
  auto scripted = script_main_window();
  clock_.clock->advance(1s);
  EXPECT_EQ(
      block([]() -> runtime::Task<WindowOperationResult> { co_return co_await window_manager::toggle_main_window(); }),
      WindowOperationResult::Hidden);
  EXPECT_FALSE(window->is_visible().value_or(true));
  // The window is hidden by now and claims to be minimized as well; the toggle must show it.
  scripted->report_minimized = true;
  clock_.clock->advance(1s);
  logging::testing::AppLog log;
  // This entry point returns no result, so the outcome is read from the log.
  block([]() -> runtime::Task<void> { co_await window::toggle_main_window(); });
  EXPECT_THAT(log.lines(), Contains("INFO [Window] Window toggle result: Shown"));
  EXPECT_TRUE(window->is_visible().value_or(false));
}

TEST_F(WindowManagerTest, LightweightModeDestroysTheWindowAndLeavingItBuildsANewOne) {
  auto window = shown_window();
  // Proves that the process search finds something while a window is open; without it the empty
  // result expected later would mean nothing.
  EXPECT_FALSE(webkit_children("WebKitNetworkProcess").empty());
  std::weak_ptr<platform::Window> first = window;
  // The test's own reference has to go, or the window could not expire below.
  window.reset();
  EXPECT_TRUE(block([]() -> runtime::Task<bool> { co_return co_await lightweight::entry_lightweight_mode_async(); }));
  EXPECT_TRUE(lightweight::is_in_lightweight_mode());
  EXPECT_EQ(recording_->windows->find("main"), nullptr);
  // The lookup fails as soon as the label is released; the expired pointer shows that nothing else
  // still owns the window object.
  EXPECT_TRUE(holds_within(5s, [&] { return first.expired(); }));
  // With the window its web context went, and with that every webview process.
  EXPECT_TRUE(holds_within(60s, [] { return webkit_children("WebKit").empty(); }))
      << webkit_children("WebKit").size() << " webview processes left";
  // Entering the mode a second time changes nothing and reports false.
  EXPECT_FALSE(block([]() -> runtime::Task<bool> { co_return co_await lightweight::entry_lightweight_mode_async(); }));

  // The toggle only leaves the mode; the new window shows once loaded.
  logging::testing::AppLog log;
  clock_.clock->advance(1s);
  block([]() -> runtime::Task<void> { co_await window::toggle_main_window(); });
  EXPECT_FALSE(lightweight::is_in_lightweight_mode());
  auto second = recording_->windows->find("main");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(holds_within(20s, [&] { return second->is_visible().value_or(false); }));
  EXPECT_THAT(log.lines(), Contains("INFO [Lightweight] 轻量模式已关闭"));
  // An ordinary toggle logs its result. None may appear here, because the call ended with leaving
  // the mode.
  for (const std::string& line : log.lines()) EXPECT_THAT(line, Not(::testing::HasSubstr("Window toggle result")));
}

// The X shared-memory segments the process has mapped.
int shared_memory_segments() {
  // Linux lists a mapped System V segment under a name that begins with /SYSV. Mappings are
  // counted, so a segment attached twice counts as two.
  std::ifstream maps("/proc/self/maps");
  int segments = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/SYSV") != std::string::npos) ++segments;
  }
  return segments;
}

// The pool the window's page was drawn through goes with the window, so
// lightweight mode does not keep some MiB of it with no window to draw.
TEST_F(WindowManagerTest, LightweightModeLeavesNoSharedMemoryTheWindowWasDrawnThrough) {
  auto window = shown_window();
  // If the display does not draw through shared memory there is nothing to release, and the check
  // for zero below would pass without testing anything.
  ASSERT_TRUE(holds_within(20s, [] { return shared_memory_segments() > 0; }))
      << "the window was not drawn through X shared memory on this display";
  window.reset();
  EXPECT_TRUE(block([]() -> runtime::Task<bool> { co_return co_await lightweight::entry_lightweight_mode_async(); }));
  EXPECT_TRUE(holds_within(60s, [] { return shared_memory_segments() == 0; }))
      << shared_memory_segments() << " shared-memory segments left";
}

std::string file_text(const std::filesystem::path& path) {
  // A file that is missing or cannot be opened gives an empty string, so a test may poll this
  // before the file has been written.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lightweight mode destroys the window without asking it to close: where it
// was and how large are taken first, and the window built on leaving the
// mode comes back so.
TEST_F(WindowManagerTest, AWindowDestroyedByLightweightModeComesBackWhereItWas) {
  const std::filesystem::path file = test_root() / "window_state.json";
  // Removes the store on each way out, including a failed ASSERT. It runs at the end of the test
  // body, so the window that TearDown() destroys no longer meets this store.
  struct Installed {
    ~Installed() { window_state::install(nullptr); }
  } installed;
  window_state::install(window_state::WindowStateStore::open(file, window_state::kAllFlags, runtime_.handle()));
  auto window = shown_window();
  ASSERT_TRUE(window->set_size({1010, 730}).ok());
  ASSERT_TRUE(window->set_position({60, 50}).ok());
  // The size was requested in logical units and is compared in physical ones with the same
  // numbers, which holds at a scale factor of 1.
  const platform::PhysicalSize size{1010, 730};
  const platform::Position position{60, 50};
  // The toolkit applies a move and a resize some time after the request. Entering the mode before
  // both have arrived could save the earlier placement.
  ASSERT_TRUE(holds_within(10s, [&] {
    return window->inner_size().value_or(platform::PhysicalSize{}) == size &&
           window->outer_position().value_or(platform::Position{}) == position;
  }));
  window.reset();
  EXPECT_TRUE(block([]() -> runtime::Task<bool> { co_return co_await lightweight::entry_lightweight_mode_async(); }));
  // The whole text is compared, so a file that is absent or half written just means another try.
  // The window counts as visible because it was on screen when it was destroyed.
  EXPECT_TRUE(holds_within(10s, [&] {
    return file_text(file) ==
           R"({"main":{"width":1010,"height":730,"x":60,"y":50,"maximized":false,"visible":true,"decorated":true,)"
           R"("fullscreen":false}})";
  })) << file_text(file);

  clock_.clock->advance(1s);
  block([]() -> runtime::Task<void> { co_await window::toggle_main_window(); });
  auto second = recording_->windows->find("main");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(holds_within(20s, [&] { return second->is_visible().value_or(false); }));
  EXPECT_EQ(second->inner_size().value_or(platform::PhysicalSize{}), size);
  EXPECT_EQ(second->outer_position().value_or(platform::Position{}), position);
}

// A size no screen can hold (a file edited by hand) comes back cut to the
// screen's work area, and that is what is saved again.
TEST_F(WindowManagerTest, ASavedSizeLargerThanTheScreenComesBackWithinIt) {
  const std::filesystem::path file = test_root() / "window_state-large.json";
  {
    // The inner block closes the stream, so the text is on disk before the store opens the file.
    std::ofstream out(file, std::ios::binary);
    out << R"({"main":{"width":100000,"height":100000,"x":0,"y":0,"maximized":false,"visible":true,)"
        << R"("decorated":true,"fullscreen":false}})";
  }
  struct Installed {
    ~Installed() { window_state::install(nullptr); }
  } installed;
  // The test keeps its own pointer to the store because it calls remember() and save() on it
  // below.
  auto store = window_state::WindowStateStore::open(file, window_state::kAllFlags, runtime_.handle());
  window_state::install(store);
  auto window = shown_window();
  ASSERT_NE(window, nullptr);
  // Asked for the point 0,0, which is also the saved position, so the area belongs to the monitor
  // the window returns to.
  auto area = window->work_area_size({0, 0});
  QN_ASSERT_OK(area);
  // Both bounds are needed: an area of zero width could hold no window, and one of 100000 or more
  // would not force a cut.
  ASSERT_GT(area->width, 0u);
  ASSERT_LT(area->width, 100000u);
  auto within = [&] {
    // A failed query becomes a size of zero, which the tests for more than zero reject.
    const auto size = window->inner_size().value_or(platform::PhysicalSize{});
    return size.width > 0 && size.width <= area->width && size.height > 0 && size.height <= area->height;
  };
  EXPECT_TRUE(holds_within(10s, within)) << window->inner_size().value_or(platform::PhysicalSize{}).width;
  store->remember(*window);
  QN_ASSERT_OK(block(store->save()));
  const std::string saved = file_text(file);
  // Neither side may keep the old number, and it occurs nowhere else in the text, so one search
  // covers both width and height.
  EXPECT_EQ(saved.find("100000"), std::string::npos) << saved;
}

TEST_F(WindowManagerTest, AnExitRequestIsRefusedWhileInLightweightMode) {
  auto desktop = app::make_gtk_desktop({recording_->windows, recording_->content, std::string()});
  // No window has been shown in this test: the mode can be entered without one to destroy.
  EXPECT_TRUE(block([]() -> runtime::Task<bool> { co_return co_await lightweight::entry_lightweight_mode_async(); }));
  // Not const, because the handler gives its answer by setting the flag inside the event.
  shell::RunEvent request{shell::ExitRequested{}};
  app::handle_run_event(runtime_.handle(), *desktop, request);
  EXPECT_TRUE(std::get<shell::ExitRequested>(request).prevented);
}

TEST_F(WindowManagerTest, AutomaticModeCountsFromACloseAndFocusCancelsTheCount) {
  set_auto_mode(true, 1);
  auto window = shown_window();
  // Registers the listener under the current generation, so the close below starts the one-minute
  // count.
  lightweight::arm_close_listener(lightweight::listener_generation());
  ASSERT_TRUE(window->close().ok());
  // The two steps make 31 seconds, short of the minute, and the second one also clears the rate
  // limit for the show.
  clock_.clock->advance(30s);
  clock_.clock->advance(1s);
  ASSERT_EQ(show(), WindowOperationResult::Shown);
  ASSERT_TRUE(holds_within(5s, [&] { return window->is_focused().value_or(false); }));
  // With the 31 seconds before it this makes 151, well past the minute, so a count that the focus
  // had not cancelled would have ended by now.
  clock_.clock->advance(2min);
  EXPECT_FALSE(holds_within(300ms, [] { return lightweight::is_in_lightweight_mode(); }));

  ASSERT_TRUE(window->close().ok());
  // Real time, for the countdown to start on the runtime's threads. If the manual clock moved
  // first, the count would begin after the jump and never reach its minute.
  std::this_thread::sleep_for(50ms);
  clock_.clock->advance(61s);
  EXPECT_TRUE(holds_within(5s, [] { return lightweight::is_in_lightweight_mode(); }));
  // The mode is entered before the window is gone.
  EXPECT_TRUE(holds_within(5s, [&] { return recording_->windows->find("main") == nullptr; }));
}

TEST_F(WindowManagerTest, DisablingBetweenReadingTheGenerationAndArmingRegistersNothing) {
  set_auto_mode(true, 1);
  auto window = shown_window();
  // Read before the disabling, so the value is out of date when the listener is armed with it.
  std::uint64_t generation = lightweight::listener_generation();
  lightweight::disable_auto_lightweight_mode();
  lightweight::arm_close_listener(generation);
  ASSERT_TRUE(window->close().ok());
  std::this_thread::sleep_for(50ms);
  // Twice the configured minute, so a listener registered in spite of the old generation would
  // show itself here.
  clock_.clock->advance(2min);
  EXPECT_FALSE(holds_within(300ms, [] { return lightweight::is_in_lightweight_mode(); }));
  // The close has only hidden the window; it is still there because no countdown went on to
  // destroy it.
  EXPECT_NE(recording_->windows->find("main"), nullptr);
}

}  // namespace
}  // namespace app_testing
