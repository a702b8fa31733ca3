// Memory of lightweight mode, on the generated 3,000 proxy subscription:
// the windowed client's process tree (its WebKit processes and the stand-in
// core included) with the main window shown, then 10 s after entering
// lightweight mode in the same run, which destroys the window, its webview
// and their web context, and again 60 s after; against the baseline of the
// same run, the same client started silently into the tray
// (`enable_silent_start`), its window never opened, 10 s and 60 s after it
// is up. Five rounds. Targets: no webview process left, and the lightweight
// client within 5 MiB of the silent one in the median, 6 MiB in every round.
// Counters in MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/beast/core.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/carrier_page.hpp"
#include "app/tests/client_process.hpp"
#include "bench/memory_fixture/large_client_home.hpp"
#include "bench/memory_fixture/memory_samples.hpp"
#include "bench/memory_fixture/process_tree.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";
constexpr auto kRss = bench_memory::Measure::Rss;

// One call through the test carrier's page socket.
std::string carrier_call(const std::filesystem::path& entry_file, const std::string& command) {
  asio::io_context io;
  auto page = app_testing::open_carrier_page(io, entry_file);
  page.write(asio::buffer(R"({"id":1,"cmd":")" + command + R"(","args":{}})"));
  for (;;) {
    beast::flat_buffer message;
    page.read(message);
    std::string text = beast::buffers_to_string(message.data());
    if (text.starts_with(R"({"id":1,)")) return text;
  }
}

void seed(app_testing::ClientHome& client, bool silent) {
  bench_memory::seed(client, bench_memory::local_profile(3000),
                     fmt::format("enable_silent_start: {}\n", silent ? "true" : "false"));
}

int start(app_testing::ClientHome& client) {
  const int pid =
      client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}, {"QUENOR_TEST_CARRIER", "1"}});
  if (!client.wait_for_log(std::string(kReadyLine), 1, 180s) ||
      !client.wait_for_file(client.home() / "test-carrier.json")) {
    client.terminate(pid);
    return 0;
  }
  return pid;
}

// The client's own memory 10 s and 60 s after a moment.
struct Readings {
  bench_memory::TreeMemory at_10s;
  bench_memory::TreeMemory at_60s;
};

Readings read_over_a_minute(int pid) {
  Readings readings;
  std::this_thread::sleep_for(10s);
  readings.at_10s = bench_memory::tree_memory(pid, kRss);
  std::this_thread::sleep_for(50s);
  readings.at_60s = bench_memory::tree_memory(pid, kRss);
  return readings;
}

// The silent client's own memory 10 s and 60 s after it is up: the
// baseline; none when it showed a webview.
std::optional<Readings> silent_client() {
  app_testing::ClientHome client;
  seed(client, true);
  const int pid = start(client);
  if (pid == 0) return std::nullopt;
  const Readings silent = read_over_a_minute(pid);
  client.terminate(pid);
  if (silent.at_10s.webview_processes > 0 || silent.at_60s.webview_processes > 0) return std::nullopt;
  return silent;
}

void BM_LightweightModeMemory(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  for (auto _ : state) {
    const std::optional<Readings> silent = silent_client();
    if (!silent) {
      state.SkipWithError("the silent client did not come up without a window");
      return;
    }
    app_testing::ClientHome client;
    seed(client, false);
    const int pid = start(client);
    if (pid == 0) {
      state.SkipWithError("the client did not come up");
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!app_testing::shown_window_of(app_testing::GtkDisplay::display_name(), pid) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    // The page has loaded and settled.
    std::this_thread::sleep_for(10s);
    const bench_memory::TreeMemory shown = bench_memory::tree_memory(pid, kRss);

    const std::string entered = carrier_call(client.home() / "test-carrier.json", "entry_lightweight_mode");
    const Readings light = read_over_a_minute(pid);
    client.terminate(pid);

    const double over_10s = light.at_10s.root - silent->at_10s.root;
    const double over_60s = light.at_60s.root - silent->at_60s.root;
    state.counters["shown_tree_mib"] = shown.total;
    state.counters["shown_client_mib"] = shown.root;
    state.counters["shown_webview_mib"] = shown.webview;
    state.counters["lightweight_tree_mib"] = light.at_10s.total;
    state.counters["lightweight_client_mib"] = light.at_10s.root;
    state.counters["lightweight_client_60s_mib"] = light.at_60s.root;
    state.counters["lightweight_webview_processes"] = light.at_60s.webview_processes;
    state.counters["silent_client_mib"] = silent->at_10s.root;
    state.counters["silent_client_60s_mib"] = silent->at_60s.root;
    state.counters["lightweight_over_silent_mib"] = over_10s;
    state.counters["lightweight_over_silent_60s_mib"] = over_60s;
    fmt::print(stderr,
               "shown: tree {:.1f} MiB (client {:.1f}, webview {:.1f}); lightweight: client {:.1f} MiB at 10 s, "
               "{:.1f} at 60 s ({} webview processes); silent client {:.1f} MiB at 10 s, {:.1f} at 60 s\n",
               shown.total, shown.root, shown.webview, light.at_10s.root, light.at_60s.root,
               light.at_60s.webview_processes, silent->at_10s.root, silent->at_60s.root);
    if (entered.find(R"("ok":true)") == std::string::npos) {
      state.SkipWithError(entered.c_str());
    } else if (light.at_10s.webview_processes > 0 || light.at_60s.webview_processes > 0 ||
               std::max(over_10s, over_60s) > 6) {
      state.SkipWithError(fmt::format("{} webview processes left; the client holds {:.1f} / {:.1f} MiB over silent",
                                      light.at_60s.webview_processes, over_10s, over_60s)
                              .c_str());
    }
  }
}

BENCHMARK(BM_LightweightModeMemory)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("med", bench_memory::median)
    ->Unit(benchmark::kMillisecond);

}  // namespace
