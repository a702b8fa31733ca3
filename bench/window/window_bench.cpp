// The windowed client on a display of the benchmark's own (Xvfb):
// - a no-op page call's round trip through the real webview and the page
//   bridge against a bare script-message/evaluate echo in the same webview,
//   median of 1,000 each (target: within 2x of the echo);
// - the quenor program started on a fresh home with the stand-in core until
//   its 940x700 "Quenor" window is on screen, median of 5 (target: 1.5 s);
// - the same start until the front end has drawn into that window (its
//   first paint), with the time the window stood shown but blank, median
//   of 5.
// Both sides of a round trip are timed from the program: an evaluate starts
// it in the page and the page's closing message ends it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <boost/json.hpp>

#include "app/bridge/page_bridge.hpp"
#include "app/context/testing/fixture_assets.hpp"
#include "app/context/testing/update_key_pair.hpp"
#include "app/gtk/page_content.hpp"
#include "app/gtk/page_routing.hpp"
#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/client_process.hpp"
#include "ipc/builder.hpp"
#include "platform/linux/gtk_windows.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The reported median is the entry at index 500 of the sorted 1,000, the upper of the two middle
// values.
constexpr int kRoundTrips = 1000;
constexpr std::string_view kDone = "done";
constexpr std::string_view kEcho = "echo:";

// Serializing as a JSON string adds the quotes and escapes, so the result can be pasted into a
// script as a literal: a"b becomes "a\"b".
std::string js_string(std::string_view text) { return boost::json::serialize(boost::json::value(text)); }

// One webview page of the application's scheme, adopted by a page bridge
// whose only body is a no-op.
class BenchPage {
 public:
  BenchPage() {
    std::string folder = "/tmp/qn-window-bench-XXXXXX";
    // mkdtemp writes the final name over the X's in place, which is why the template is a mutable
    // string and not a literal.
    root_ = ::mkdtemp(folder.data());
    platform::gtk::WebSettings settings;
    settings.scheme = std::string(app::gtk::kAppScheme);
    settings.data_dir = root_ / "data";
    settings.cache_dir = root_ / "cache";
    // The handler holds its own reference to the content, so serving does not depend on the page
    // object's member.
    settings.serve = [content = content_](std::string_view path) { return content->serve(path); };
    windows_ = platform::gtk::GtkWindowSystem::make(std::move(settings));
    routing_ = std::make_shared<app::gtk::PageRouting>(windows_, bridge_);
    // Both handlers are set before build() below, so the window is adopted and no early page
    // message is missed.
    windows_->on_window_built([this](const auto& window) { routing_->adopt(window); });
    windows_->on_page_message([this](const auto& window, platform::gtk::PageMessage message) {
      // The benchmark's own messages are taken out before the routing sees them. An echo goes
      // page, program, page, program: "echo:X" arrives, X is handed to __benchEcho, and that posts
      // "done". All other text goes on to the bridge.
      if (message.text == kDone) return finish();
      if (message.text.starts_with(kEcho)) {
        window->evaluate_script("window.__benchEcho(" + js_string(message.text.substr(kEcho.size())) + ")");
        return;
      }
      routing_->receive(window, std::move(message));
    });
    platform::WindowOptions options;
    options.label = "main";
    // __benchCall posts "done" only after the invoke promise has resolved, so its round trip
    // includes the delivery of the bridge's answer to the page. The plugin name must match the
    // entry in the table given to bridge_.
    options.initialization_script = std::string(bridge::page_shim_script()) + R"js(
      window.__benchEcho = (text) => window.webkit.messageHandlers.quenor.postMessage("done");
      window.__benchCall = () => window.__QUENOR_IPC__.invoke("plugin:app|name", {})
        .then(() => window.webkit.messageHandlers.quenor.postMessage("done"));)js";
    options.on_page_load = [this](platform::PageLoad load) {
      if (load == platform::PageLoad::Finished) finish();
    };
    window_ = windows_->build(options).value();
    // Blocks until the page load has finished and uses up that signal, so the first round trip
    // starts with done_ false.
    wait();
    web_ = windows_->find_web("main");
  }
  // The window goes first, since its data and cache folders lie under root_. Errors from the
  // removal are dropped, as a destructor should not throw.
  ~BenchPage() {
    (void)window_->destroy();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Runs `script` and waits for the page's closing message.
  Clock::duration round_trip(const std::string& script) {
    // The clock starts before the script is handed over, so the evaluate is part of the time. The
    // script must lead to exactly one "done": wait() has no time limit, and a surplus signal would
    // end the next round trip early.
    const auto started = Clock::now();
    web_->evaluate_script(script);
    wait();
    return Clock::now() - started;
  }

 private:
  static Result<std::string> noop(const bridge::PluginRequest&) { return std::string("null"); }

  // The flag outlives the notification, so a "done" that arrives before wait() is entered is not
  // lost.
  void finish() {
    std::lock_guard guard(lock_);
    done_ = true;
    changed_.notify_all();
  }
  // Blocks the calling thread, so finish() has to come from another one. Clearing the flag under
  // the same lock makes each wait use up one signal.
  void wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return done_; });
    done_ = false;
  }

  std::filesystem::path root_;
  // Declared before bridge_, whose initializer takes this runtime's handle; members are destroyed
  // in reverse, so the runtime also outlasts this object's reference to the bridge.
  runtime::Runtime runtime_ = runtime::testing::make_runtime(2);
  std::shared_ptr<app::gtk::PageContent> content_ = std::make_shared<app::gtk::PageContent>(embedded::fixture_assets());
  std::shared_ptr<bridge::PageBridge> bridge_ = bridge::make_bridge({
      std::make_shared<const app_context::AppContext>(
          app_context::build_on_own_thread(
              app_context::app_config_with_update_key(app_context::testing::make_update_key_pair().pubkey),
              embedded::fixture_assets())
              .value()),
      std::make_shared<const ipc::Router>(ipc::builder(runtime_.handle()).value().dispatcher, nullptr),
      runtime_.handle(),
      bridge::PluginTable{{"plugin:app|name", noop}},
  });
  std::shared_ptr<platform::gtk::GtkWindowSystem> windows_;
  std::shared_ptr<app::gtk::PageRouting> routing_;
  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<platform::gtk::WebWindow> web_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
};

void median_round_trip(benchmark::State& state, const std::string& script) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  BenchPage page;
  // Fifty untimed calls first, so that first-use costs stay out of the samples.
  for (int i = 0; i < 50; ++i) page.round_trip(script);
  for (auto _ : state) {
    std::vector<double> seconds;
    for (int i = 0; i < kRoundTrips; ++i)
      seconds.push_back(std::chrono::duration<double>(page.round_trip(script)).count());
    // nth_element puts the median in its place without sorting the rest. The single iteration then
    // reports the time of one round trip, not the sum of 1,000.
    std::nth_element(seconds.begin(), seconds.begin() + kRoundTrips / 2, seconds.end());
    state.SetIterationTime(seconds[kRoundTrips / 2]);
  }
}

void BM_PageCallRoundTrip(benchmark::State& state) { median_round_trip(state, "window.__benchCall()"); }
BENCHMARK(BM_PageCallRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_BareEchoRoundTrip(benchmark::State& state) {
  // The echoed text names the same command with empty arguments. js_string escapes its inner
  // quotes here, and again when the program sends it back.
  const std::string message = R"({"id":1,"cmd":"plugin:app|name","args":{}})";
  median_round_trip(state, "window.webkit.messageHandlers.quenor.postMessage(" + js_string("echo:" + message) + ")");
}
BENCHMARK(BM_BareEchoRoundTrip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_ClientStartToWindowShown(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  for (auto _ : state) {
    app_testing::ClientHome client;
    // Taken before the process is started, so the launch itself counts.
    const auto started = Clock::now();
    const int pid = client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}});
    std::optional<app_testing::ShownWindow> shown;
    while (Clock::now() - started < 60s) {
      shown = app_testing::shown_window_of(app_testing::GtkDisplay::display_name(), pid);
      if (shown && shown->title == "Quenor" && shown->width == 940 && shown->height == 700) break;
      // A window with another title or size does not count. Clearing it here means that a value
      // left after the loop can only be the match, and an empty one the 60 s timeout.
      shown.reset();
      std::this_thread::sleep_for(2ms);
    }
    // Read before terminate(), so that shutting the client down is not timed.
    const auto elapsed = Clock::now() - started;
    client.terminate(pid);
    if (!shown) {
      state.SkipWithError("no 940x700 \"Quenor\" window was shown");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}
// Each repetition runs one iteration with a fresh home and process; only the aggregates over the
// five are printed.
BENCHMARK(BM_ClientStartToWindowShown)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_ClientStartToFirstPaint(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  const std::string display = app_testing::GtkDisplay::display_name();
  for (auto _ : state) {
    app_testing::ClientHome client;
    const auto started = Clock::now();
    const int pid = client.start({}, {{"DISPLAY", display}});
    std::optional<Clock::time_point> shown;
    std::optional<Clock::time_point> painted;
    while (!painted && Clock::now() - started < 60s) {
      // Painting is asked about only once the window has been seen, so painted implies shown and
      // both can be dereferenced below. Polling every 2 ms limits how finely the two moments are
      // told apart.
      if (!shown && app_testing::shown_window_of(display, pid)) shown = Clock::now();
      if (shown && app_testing::painted_window_of(display, pid)) painted = Clock::now();
      std::this_thread::sleep_for(2ms);
    }
    client.terminate(pid);
    if (!painted) {
      state.SkipWithError("the window was not drawn into within 60 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*painted - started).count());
    // With the window seen at 400 ms and drawn into at 900 ms, the iteration time is 900 ms,
    // shown_ms 400 and blank_ms 500.
    state.counters["shown_ms"] = std::chrono::duration<double, std::milli>(*shown - started).count();
    state.counters["blank_ms"] = std::chrono::duration<double, std::milli>(*painted - *shown).count();
  }
}
BENCHMARK(BM_ClientStartToFirstPaint)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
