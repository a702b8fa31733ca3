// Memory of lightweight mode, on the generated 3,000 proxy subscription:
// the windowed client's process tree (its WebKit processes and the stand-in
// core included) with the main window shown, then 10 s after entering
// lightweight mode in the same run, which destroys the window, its webview
// and their web context; against the baseline of the same run, the same
// client started silently into the tray (`enable_silent_start`), its window
// never opened, 10 s after it is up. Targets: no webview process left, and
// the lightweight client within 5 MiB of the silent one. Counters in MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/carrier_page.hpp"
#include "app/tests/client_process.hpp"
#include "bench/memory_fixture/large_client_home.hpp"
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

// The silent client's own memory 10 s after it is up: the baseline.
double silent_client_mib() {
  app_testing::ClientHome client;
  seed(client, true);
  const int pid = start(client);
  if (pid == 0) return 0;
  std::this_thread::sleep_for(10s);
  const bench_memory::TreeMemory silent = bench_memory::tree_memory(pid, kRss);
  client.terminate(pid);
  return silent.webview_processes == 0 ? silent.root : 0;
}

void BM_LightweightModeMemory(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  for (auto _ : state) {
    const double silent = silent_client_mib();
    if (silent == 0) {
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
    std::this_thread::sleep_for(10s);
    const bench_memory::TreeMemory light = bench_memory::tree_memory(pid, kRss);
    client.terminate(pid);

    state.counters["shown_tree_mib"] = shown.total;
    state.counters["shown_client_mib"] = shown.root;
    state.counters["shown_webview_mib"] = shown.webview;
    state.counters["lightweight_tree_mib"] = light.total;
    state.counters["lightweight_client_mib"] = light.root;
    state.counters["lightweight_webview_processes"] = light.webview_processes;
    state.counters["silent_client_mib"] = silent;
    state.counters["lightweight_over_silent_mib"] = light.root - silent;
    fmt::print(stderr,
               "shown: tree {:.1f} MiB (client {:.1f}, webview {:.1f}); lightweight: tree {:.1f} MiB (client {:.1f}, "
               "{} webview processes); silent client {:.1f} MiB\n",
               shown.total, shown.root, shown.webview, light.total, light.root, light.webview_processes, silent);
    if (entered.find(R"("ok":true)") == std::string::npos) {
      state.SkipWithError(entered.c_str());
    } else if (light.webview_processes > 0 || light.root > silent + 5) {
      state.SkipWithError(fmt::format("{} webview processes left; the client holds {:.1f} MiB against {:.1f} silent",
                                      light.webview_processes, light.root, silent)
                              .c_str());
    }
  }
}
BENCHMARK(BM_LightweightModeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
