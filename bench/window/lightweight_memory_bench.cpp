// Memory of lightweight mode: the resident set of the windowed client's
// process tree (its WebKit processes and the stand-in core included) with the
// main window shown, then after entering lightweight mode in the same run,
// which destroys the window and its webview. Counters in KiB; the drop should
// be most of what the webview's processes held.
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

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/carrier_page.hpp"
#include "app/tests/client_process.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

struct Process {
  int parent = 0;
  std::uint64_t rss_kib = 0;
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
      if (line.starts_with("VmRSS:")) process.rss_kib = std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    process.command = app_testing::read_text(entry.path() / "cmdline");
    all[pid] = std::move(process);
  }
  return all;
}

struct TreeMemory {
  std::uint64_t total_kib = 0;
  std::uint64_t webview_kib = 0;  // the WebKit processes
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
    memory.total_kib += process.rss_kib;
    if (process.command.find("WebKit") != std::string::npos) {
      memory.webview_kib += process.rss_kib;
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

void BM_LightweightModeMemory(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  for (auto _ : state) {
    app_testing::ClientHome client;
    const std::uint16_t mixed = app_testing::free_port();
    app_testing::write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\n");
    app_testing::write_text(client.home() / "config.yaml",
                            "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                "\nsocks-port: " + std::to_string(app_testing::free_port()) +
                                "\nport: " + std::to_string(app_testing::free_port()) + "\n");
    const int pid =
        client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}, {"QUENOR_TEST_CARRIER", "1"}});
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!app_testing::shown_window_of(app_testing::GtkDisplay::display_name(), pid) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (!client.wait_for_log("Core running mode changed: NotRunning -> Sidecar") ||
        !client.wait_for_file(client.home() / "test-carrier.json")) {
      state.SkipWithError("the client did not come up");
      client.terminate(pid);
      return;
    }
    // The page has loaded and settled.
    std::this_thread::sleep_for(3s);
    const TreeMemory shown = tree_memory(pid);

    const std::string entered = carrier_call(client.home() / "test-carrier.json", "entry_lightweight_mode");
    TreeMemory light = tree_memory(pid);
    for (int i = 0; i < 100 && light.webview_processes >= shown.webview_processes; ++i) {
      std::this_thread::sleep_for(100ms);
      light = tree_memory(pid);
    }
    std::this_thread::sleep_for(2s);
    light = tree_memory(pid);
    client.terminate(pid);

    state.counters["shown_kib"] = static_cast<double>(shown.total_kib);
    state.counters["shown_webview_kib"] = static_cast<double>(shown.webview_kib);
    state.counters["lightweight_kib"] = static_cast<double>(light.total_kib);
    state.counters["lightweight_webview_kib"] = static_cast<double>(light.webview_kib);
    const double drop = static_cast<double>(shown.total_kib) - static_cast<double>(light.total_kib);
    state.counters["drop_kib"] = drop;
    state.counters["drop_of_webview"] = shown.webview_kib ? drop / static_cast<double>(shown.webview_kib) : 0.0;
    if (entered.find(R"("ok":true)") == std::string::npos) state.SkipWithError(entered.c_str());
  }
}
BENCHMARK(BM_LightweightModeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
