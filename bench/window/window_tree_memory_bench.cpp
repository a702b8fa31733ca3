// The windowed client's whole tree (the client, its webview processes and
// the stand-in core) on the generated large subscription and its 10x form,
// on the home page and on the proxies page, against the baseline of the
// same run: a bare webview window showing a blank page plus the core alone
// on the same subscription. Proportional set sizes (PSS, so the libraries
// the processes share count once), sampled every 0.5 s over the
// QUENOR_TREE_SETTLE_SECONDS (default 60) after the tree is ready, the
// baseline likewise: the reading at the end beside the median and peak of
// the samples, five rounds each; counters in MiB. Target: the tree at most
// 1.5 times the baseline.
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/x_windows.hpp"
#include "app/tests/client_process.hpp"
#include "bench/memory_fixture/large_client_home.hpp"
#include "bench/memory_fixture/memory_samples.hpp"
#include "bench/memory_fixture/process_tree.hpp"
#include "mihomo_standin/tests/core_process.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";
constexpr char kBareWindowVariable[] = "QUENOR_BENCH_BARE_WINDOW";
constexpr auto kPss = bench_memory::Measure::Pss;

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

// The bare window and the core alone, sampled as long as the client's tree:
// the medians of the samples.
struct Baseline {
  double window = 0;
  double core = 0;
  double total() const { return window + core; }
};

// The parts of a tree, read once per sample: `reads()[0]` reads the tree,
// the others give that reading's parts.
class TreeReads {
 public:
  explicit TreeReads(int root) : root_(root) {}
  std::vector<std::function<double()>> reads() {
    return {[this] {
              last_ = bench_memory::tree_memory(root_, kPss);
              return last_.total;
            },
            [this] { return last_.root; }, [this] { return last_.webview; }, [this] { return last_.others; }};
  }

 private:
  int root_;
  bench_memory::TreeMemory last_;
};

std::vector<bench_memory::Sampled> sample_tree(int root) {
  TreeReads tree(root);
  const std::chrono::seconds span(settle_seconds());
  return bench_memory::sample_over(tree.reads(), span, span);
}

std::optional<Baseline> measure_baseline(std::size_t proxies) {
  std::string text = bench_memory::local_profile(proxies);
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
    const std::chrono::seconds span(settle_seconds());
    const int core_pid = core.pid();
    std::vector<bench_memory::Sampled> sampled =
        bench_memory::sample_over({[window] { return bench_memory::tree_memory(window, kPss).total; },
                                   [core_pid] { return bench_memory::tree_memory(core_pid, kPss).total; }},
                                  span, span);
    baseline = Baseline{sampled[0].median, sampled[1].median};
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
  const std::string profile = bench_memory::local_profile(proxies);
  for (auto _ : state) {
    app_testing::ClientHome client;
    bench_memory::seed(client, profile, fmt::format("start_page: {}\n", page));
    const int pid = client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}});
    if (!client.wait_for_log(std::string(kReadyLine), 1, 300s) || !wait_for_window(pid, 120s)) {
      client.terminate(pid);
      state.SkipWithError("the client did not come up");
      return;
    }
    const std::vector<bench_memory::Sampled> tree = sample_tree(pid);
    client.terminate(pid);
    const char* names[] = {"tree", "client", "webview", "core"};
    for (std::size_t i = 0; i < tree.size(); ++i) {
      state.counters[std::string(names[i]) + "_mib"] = tree[i].single;
      state.counters[std::string(names[i]) + "_median_mib"] = tree[i].median;
      state.counters[std::string(names[i]) + "_peak_mib"] = tree[i].peak;
    }
    state.counters["baseline_mib"] = baseline->total();
    state.counters["baseline_window_mib"] = baseline->window;
    state.counters["baseline_core_mib"] = baseline->core;
    state.counters["tree_over_baseline"] = tree[0].median / baseline->total();
    state.counters["tree_peak_over_baseline"] = tree[0].peak / baseline->total();
    state.counters["core_over_core_alone"] = tree[3].median / baseline->core;
  }
}

BENCHMARK(BM_WindowedTreeMemory)
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("med", bench_memory::median)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

}  // namespace
