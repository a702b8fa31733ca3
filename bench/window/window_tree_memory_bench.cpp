// The windowed client's whole tree (the client, its webview processes and
// the stand-in core) on the generated large subscription and its 10x form,
// on the home page and on the proxies page, against the baseline of the
// same run: a bare webview window showing a blank page plus the core alone
// on the same subscription. Proportional set sizes (PSS, so the libraries
// the processes share count once), read QUENOR_TREE_SETTLE_SECONDS (default
// 60) after the tree is ready; counters in MiB. Target: the tree at most
// 1.5 times the baseline.
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/client_process.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "yaml/testing/subscription_generator.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";
constexpr char kBareWindowVariable[] = "QUENOR_BENCH_BARE_WINDOW";

// The baseline's window: a toolkit window whose webview shows a blank page,
// nothing else. This program runs as it when started with the variable set.
int run_bare_window() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 940, 700);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
[[maybe_unused]] const int bare_window = [] {
  if (std::getenv(kBareWindowVariable) != nullptr) std::exit(run_bare_window());
  return 0;
}();

int settle_seconds() {
  const char* text = std::getenv("QUENOR_TREE_SETTLE_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

struct Process {
  int parent = 0;
  std::string command;
};

// Every process below `root`, `root` included.
std::vector<std::pair<int, std::string>> tree_of(int root) {
  std::map<int, Process> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    Process process;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) process.parent = std::atoi(line.c_str() + 5);
    }
    process.command = app_testing::read_text(entry.path() / "cmdline");
    all[pid] = std::move(process);
  }
  std::vector<std::pair<int, std::string>> tree;
  for (const auto& [pid, process] : all) {
    int up = pid;
    while (up > 1 && up != root) {
      auto found = all.find(up);
      up = found == all.end() ? 0 : found->second.parent;
    }
    if (up == root) tree.emplace_back(pid, process.command);
  }
  return tree;
}

double pss_mib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) return std::stod(line.substr(4)) / 1024.0;
  }
  return 0;
}

struct TreeMemory {
  double total = 0;
  double root = 0;
  double webview = 0;
  int webview_processes = 0;
  double core = 0;
};

TreeMemory tree_memory(int root) {
  TreeMemory memory;
  for (const auto& [pid, command] : tree_of(root)) {
    const double pss = pss_mib(pid);
    memory.total += pss;
    if (pid == root) {
      memory.root = pss;
    } else if (command.find("WebKit") != std::string::npos) {
      memory.webview += pss;
      ++memory.webview_processes;
    } else {
      memory.core += pss;
    }
  }
  return memory;
}

// The subscription with the addresses its groups check and its rule sets
// come from pointed at a closed port on loopback.
std::string local_profile(std::size_t proxies) {
  std::string text = yaml::testing::scaled_subscription(proxies);
  const std::string closed = "http://127.0.0.1:9/";
  for (std::string_view outside : {"https://www.gstatic.com/", "https://cp.cloudflare.com/",
                                   "https://rules.example.org/", "https://cdn.example.org/"}) {
    for (std::size_t at = text.find(outside); at != std::string::npos; at = text.find(outside, at + closed.size())) {
      text.replace(at, outside.size(), closed);
    }
  }
  return text;
}

void replace_line(std::string& text, const std::string& line, const std::string& with) {
  auto at = text.find(line + "\n");
  if (at != std::string::npos) text.replace(at, line.size(), with);
}

bool wait_for_window(int pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (app_testing::shown_window_of(app_testing::GtkDisplay::display_name(), pid)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The bare window and the core alone, settled as long as the client's tree.
struct Baseline {
  double window = 0;
  double core = 0;
  double total() const { return window + core; }
};

std::optional<Baseline> measure_baseline(std::size_t proxies) {
  std::string text = local_profile(proxies);
  replace_line(text, "port: 7890", "port: 0");
  replace_line(text, "socks-port: 7891", "socks-port: 0");
  replace_line(text, "mixed-port: 7897", "mixed-port: " + std::to_string(app_testing::free_port()));
  replace_line(text, "external-controller: 127.0.0.1:9097", "external-controller: ''");
  standin_test::TempDir home;
  standin_test::CoreProcess core(home, home.write("config.yaml", text));

  const std::string display = "DISPLAY=" + app_testing::GtkDisplay::display_name();
  const std::string marker = std::string(kBareWindowVariable) + "=1";
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
  env.push_back(const_cast<char*>(display.c_str()));
  env.push_back(const_cast<char*>(marker.c_str()));
  env.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t window = 0;
  if (::posix_spawn(&window, program, nullptr, nullptr, argv, env.data()) != 0) return std::nullopt;
  std::optional<Baseline> baseline;
  if (wait_for_window(window, 60s)) {
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds()));
    baseline = Baseline{tree_memory(window).total, tree_memory(core.pid()).total};
  }
  ::kill(window, SIGTERM);
  ::waitpid(window, nullptr, 0);
  return baseline;
}

const std::optional<Baseline>& baseline_for(std::size_t proxies) {
  static std::map<std::size_t, std::optional<Baseline>> measured;
  auto found = measured.find(proxies);
  if (found == measured.end()) found = measured.emplace(proxies, measure_baseline(proxies)).first;
  return found->second;
}

void seed(app_testing::ClientHome& client, const std::string& profile, std::string_view page) {
  const std::uint16_t mixed = app_testing::free_port();
  app_testing::write_text(client.home() / "kestrin.yaml",
                          fmt::format("kestrin_mixed_port: {}\nstart_page: {}\n", mixed, page));
  app_testing::write_text(client.home() / "config.yaml",
                          "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                              "\nsocks-port: " + std::to_string(app_testing::free_port()) +
                              "\nport: " + std::to_string(app_testing::free_port()) + "\n");
  app_testing::write_text(client.home() / "profiles" / "Large.yaml", profile);
  app_testing::write_text(client.home() / "profiles.yaml",
                          "current: Large\nitems:\n- uid: Large\n  type: local\n  name: Large\n  file: Large.yaml\n");
}

// Arguments: proxies, and 0 for the home page or 1 for the proxies page.
void BM_WindowedTreeMemory(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  const auto proxies = static_cast<std::size_t>(state.range(0));
  const std::string_view page = state.range(1) == 0 ? "/" : "/proxies";
  const std::optional<Baseline>& baseline = baseline_for(proxies);
  if (!baseline) {
    state.SkipWithError("the bare window did not come up");
    return;
  }
  const std::string profile = local_profile(proxies);
  for (auto _ : state) {
    app_testing::ClientHome client;
    seed(client, profile, page);
    const int pid = client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}});
    if (!client.wait_for_log(std::string(kReadyLine), 1, 300s) || !wait_for_window(pid, 120s)) {
      client.terminate(pid);
      state.SkipWithError("the client did not come up");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle_seconds()));
    const TreeMemory tree = tree_memory(pid);
    client.terminate(pid);
    state.counters["tree_mib"] = tree.total;
    state.counters["client_mib"] = tree.root;
    state.counters["webview_mib"] = tree.webview;
    state.counters["webview_processes"] = tree.webview_processes;
    state.counters["core_mib"] = tree.core;
    state.counters["baseline_mib"] = baseline->total();
    state.counters["baseline_window_mib"] = baseline->window;
    state.counters["baseline_core_mib"] = baseline->core;
    state.counters["tree_over_baseline"] = tree.total / baseline->total();
  }
}
BENCHMARK(BM_WindowedTreeMemory)
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
