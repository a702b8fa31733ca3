// Process start to core ready: the quenor program started on a data home
// whose current profile is a generated subscription (1, 3,000 and 30,000
// proxies), timed until the client reports its sidecar core running
// (generation, the core's check, spawn and readiness included). The time is
// read from the client's own log time stamp of that line, as the log file is
// only flushed every half second. Beside it, from the same run, the
// stand-in core alone on the runtime file the client wrote: spawn until
// GET /version answers. Each run gets a fresh copy of the home and ends with
// SIGTERM.
//
// The idle benchmark samples the memory (RSS and PSS) of the client and of
// its core every 0.5 s over the minute after the core is ready, giving the
// median and peak of the samples beside the one reading at 10 s: headless, where no display is named and
// the window layer is never loaded, and windowed on a virtual display, where
// the client shows its main window (its web processes are not counted).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "app/gtk/testing/gtk_display.hpp"
#include "app/tests/client_process.hpp"
#include "bench/memory_fixture/memory_samples.hpp"
#include "bench/memory_fixture/process_tree.hpp"
#include "mihomo_standin/tests/core_process.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

using app_testing::ClientHome;
using app_testing::free_port;
using app_testing::write_text;

constexpr std::string_view kReadyLine = "Core running mode changed: NotRunning -> Sidecar";
// The one reading at 10 s after ready, beside the samples of the minute.
constexpr std::chrono::seconds kSingleReadingAt{10};
constexpr std::chrono::seconds kSampledSpan{60};

const std::string& subscription(std::int64_t proxies) {
  return yaml::testing::scaled_subscription(static_cast<std::size_t>(proxies));
}

void seed(ClientHome& client, const std::string& profile) {
  write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(free_port()) +
                                                "\nsocks-port: " + std::to_string(free_port()) +
                                                "\nport: " + std::to_string(free_port()) + "\n");
  write_text(client.home() / "profiles" / "Large.yaml", profile);
  write_text(client.home() / "profiles.yaml",
             "current: Large\nitems:\n- uid: Large\n  type: local\n  name: Large\n  file: Large.yaml\n");
}

// The wall clock time of the log line holding `text` ("[2026-12-27
// 03:40:31.123] INFO ..."), in local time as the client writes it.
std::optional<std::chrono::system_clock::time_point> stamp_of(const ClientHome& client, std::string_view text) {
  std::istringstream in(client.app_log());
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) == std::string::npos || line.size() < 25 || line[0] != '[') continue;
    std::tm tm{};
    int millis = 0;
    if (std::sscanf(line.c_str(), "[%d-%d-%d %d:%d:%d.%d]", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &millis) != 7) {
      continue;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(mktime(&tm)) + std::chrono::milliseconds(millis);
  }
  return std::nullopt;
}

// The stand-in core alone on the client's runtime file, spawn to answer.
double core_alone_seconds(const ClientHome& client) {
  standin_test::TempDir home;
  auto config = home.write("config.yaml", app_testing::read_text(client.home() / "tarnwell.yaml"));
  standin_test::CoreProcess core(home, config);
  double seconds = std::chrono::duration<double>(core.ready_after()).count();
  core.stop();
  return seconds;
}

void BM_ProcessStartToCoreReady(benchmark::State& state) {
  const std::string& profile = subscription(state.range(0));
  double baseline = 0;
  for (auto _ : state) {
    ClientHome client;
    seed(client, profile);
    auto started = std::chrono::system_clock::now();
    int pid = client.start();
    bool ready = client.wait_for_log(std::string(kReadyLine), 1, std::chrono::seconds(180));
    client.terminate(pid);
    auto stamp = stamp_of(client, kReadyLine);
    if (!ready || !stamp) {
      state.SkipWithError("the core did not become ready");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*stamp - started).count());
    baseline = core_alone_seconds(client);
  }
  state.counters["core_alone_ms"] = baseline * 1000;
  state.counters["profile_mib"] = static_cast<double>(profile.size()) / (1024.0 * 1024.0);
}

// The core's processes: every process of the home but the client.
double core_mib(const ClientHome& client, int pid, bench_memory::Measure measure) {
  double mib = 0;
  for (int core : client.processes_of_home()) {
    if (core != pid) mib += bench_memory::memory_mib(core, measure);
  }
  return mib;
}

void idle_resident_memory(benchmark::State& state, const std::map<std::string, std::string>& env) {
  using bench_memory::Measure;
  const std::string& profile = subscription(state.range(0));
  std::vector<bench_memory::Sampled> sampled;
  for (auto _ : state) {
    ClientHome client;
    seed(client, profile);
    int pid = client.start({}, env);
    bool ready = client.wait_for_log(std::string(kReadyLine), 1, std::chrono::seconds(180));
    if (!ready) {
      client.terminate(pid);
      state.SkipWithError("the core did not become ready");
      return;
    }
    sampled = bench_memory::sample_over(
        {[&] { return bench_memory::memory_mib(pid, Measure::Rss); },
         [&] { return bench_memory::memory_mib(pid, Measure::Pss); },
         [&] { return core_mib(client, pid, Measure::Rss); }, [&] { return core_mib(client, pid, Measure::Pss); }},
        kSampledSpan, kSingleReadingAt);
    client.terminate(pid);
    state.SetIterationTime(1);
  }
  const char* names[] = {"client_rss", "client_pss", "core_rss", "core_pss"};
  for (std::size_t i = 0; i < sampled.size(); ++i) {
    state.counters[std::string(names[i]) + "_mib"] = sampled[i].single;
    state.counters[std::string(names[i]) + "_median_mib"] = sampled[i].median;
    state.counters[std::string(names[i]) + "_peak_mib"] = sampled[i].peak;
  }
}

void BM_IdleResidentMemory(benchmark::State& state) { idle_resident_memory(state, {}); }

void BM_IdleResidentMemoryWindowed(benchmark::State& state) {
  if (!app_testing::GtkDisplay::open_for_process()) {
    state.SkipWithError(app_testing::GtkDisplay::missing_reason().c_str());
    return;
  }
  idle_resident_memory(state, {{"DISPLAY", app_testing::GtkDisplay::display_name()}});
}

BENCHMARK(BM_ProcessStartToCoreReady)
    ->Arg(1)
    ->Arg(3000)
    ->Arg(30000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("med", bench_memory::median)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void idle_runs(benchmark::internal::Benchmark* bench) {
  bench->Arg(1)
      ->Arg(3000)
      ->Arg(30000)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(5)
      ->ComputeStatistics("med", bench_memory::median)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kSecond);
}

BENCHMARK(BM_IdleResidentMemory)->Apply(idle_runs);
BENCHMARK(BM_IdleResidentMemoryWindowed)->Apply(idle_runs);

}  // namespace
