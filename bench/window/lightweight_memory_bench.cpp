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
#include "yaml/testing/subscription_generator.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";

struct Process {
  int parent = 0;
  double rss_mib = 0;
  std::string command;
};

std::map<int, Process> processes() {
  std::map<int, Process> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    Process process;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) process.parent = std::atoi(line.c_str() + 5);
      if (line.starts_with("VmRSS:")) process.rss_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    process.command = app_testing::read_text(entry.path() / "cmdline");
    all[pid] = std::move(process);
  }
  return all;
}

struct TreeMemory {
  double total = 0;
  double client = 0;
  double webview = 0;  // the WebKit processes
  int webview_processes = 0;
};

TreeMemory tree_memory(int root) {
  const std::map<int, Process> all = processes();
  TreeMemory memory;
  for (const auto& [pid, process] : all) {
    int up = pid;
    while (up > 1 && up != root) {
      auto found = all.find(up);
      up = found == all.end() ? 0 : found->second.parent;
    }
    if (up != root) continue;
    memory.total += process.rss_mib;
    if (pid == root) memory.client = process.rss_mib;
    if (process.command.find("WebKit") != std::string::npos) {
      memory.webview += process.rss_mib;
      ++memory.webview_processes;
    }
  }
  return memory;
}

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
  const std::uint16_t mixed = app_testing::free_port();
  app_testing::write_text(
      client.home() / "kestrin.yaml",
      fmt::format("kestrin_mixed_port: {}\nenable_silent_start: {}\n", mixed, silent ? "true" : "false"));
  app_testing::write_text(client.home() / "config.yaml",
                          "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                              "\nsocks-port: " + std::to_string(app_testing::free_port()) +
                              "\nport: " + std::to_string(app_testing::free_port()) + "\n");
  app_testing::write_text(client.home() / "profiles" / "Large.yaml", yaml::testing::scaled_subscription(3000));
  app_testing::write_text(client.home() / "profiles.yaml",
                          "current: Large\nitems:\n- uid: Large\n  type: local\n  name: Large\n  file: Large.yaml\n");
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
  const TreeMemory silent = tree_memory(pid);
  client.terminate(pid);
  return silent.webview_processes == 0 ? silent.client : 0;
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
    const TreeMemory shown = tree_memory(pid);

    const std::string entered = carrier_call(client.home() / "test-carrier.json", "entry_lightweight_mode");
    std::this_thread::sleep_for(10s);
    const TreeMemory light = tree_memory(pid);
    client.terminate(pid);

    state.counters["shown_tree_mib"] = shown.total;
    state.counters["shown_client_mib"] = shown.client;
    state.counters["shown_webview_mib"] = shown.webview;
    state.counters["lightweight_tree_mib"] = light.total;
    state.counters["lightweight_client_mib"] = light.client;
    state.counters["lightweight_webview_processes"] = light.webview_processes;
    state.counters["silent_client_mib"] = silent;
    state.counters["lightweight_over_silent_mib"] = light.client - silent;
    if (entered.find(R"("ok":true)") == std::string::npos) {
      state.SkipWithError(entered.c_str());
    } else if (light.webview_processes > 0 || light.client > silent + 5) {
      state.SkipWithError(fmt::format("{} webview processes left; the client holds {:.1f} MiB against {:.1f} silent",
                                      light.webview_processes, light.client, silent)
                              .c_str());
    }
  }
}
BENCHMARK(BM_LightweightModeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
