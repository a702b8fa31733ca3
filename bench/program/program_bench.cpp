// Process start to core ready: the quenor program started on a data home
// whose current profile is the large subscription, timed until the client
// reports its sidecar core running (generation, the core's check, spawn and
// readiness included). Each run gets a fresh copy of the home and ends with
// SIGTERM. Reported as the median of 10 runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/tests/client_process.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

using app_testing::ClientHome;
using app_testing::free_port;
using app_testing::write_text;

void seed(ClientHome& client, const std::string& subscription) {
  write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(free_port()) +
                                                "\nsocks-port: " + std::to_string(free_port()) +
                                                "\nport: " + std::to_string(free_port()) + "\n");
  write_text(client.home() / "profiles" / "Large.yaml", subscription);
  write_text(client.home() / "profiles.yaml",
             "current: Large\nitems:\n- uid: Large\n  type: local\n  name: Large\n  file: Large.yaml\n");
}

void BM_ProcessStartToCoreReady(benchmark::State& state) {
  static const std::string subscription = yaml::testing::generate_subscription();
  for (auto _ : state) {
    ClientHome client;
    seed(client, subscription);
    auto started = std::chrono::steady_clock::now();
    int pid = client.start();
    bool ready = client.wait_for_log("Core running mode changed: NotRunning -> Sidecar", 1, std::chrono::seconds(120));
    auto elapsed = std::chrono::steady_clock::now() - started;
    client.terminate(pid);
    if (!ready) {
      state.SkipWithError("the core did not become ready");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.counters["proxies"] = 3000;
  state.counters["rules"] = 50000;
}

BENCHMARK(BM_ProcessStartToCoreReady)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);

}  // namespace
