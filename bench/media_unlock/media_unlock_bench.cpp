// A check-all run against the services' stand-in through the stand-in core:
// with every answer delayed, the run against the serial sum of its requests;
// with every service hanging, the run against four waves of the limit.
#include <benchmark/benchmark.h>

#include <chrono>

#include "media_unlock/lib.hpp"
#include "media_unlock/testing/service_standins.hpp"
#include "runtime/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double timed_run(runtime::Runtime& rt, const media_unlock::testing::ServiceNetwork& net,
                 std::chrono::milliseconds limit) {
  auto client = net.client();
  const auto started = Clock::now();
  auto items = rt.handle().block_on(media_unlock::run_all_checks(
      client, [](const media_unlock::UnlockItem&) {}, limit));
  benchmark::DoNotOptimize(items);
  return seconds(Clock::now() - started);
}

// Every answer 200 ms late: four checks at a time should take at most 0.4
// of the time the same requests take one after another.
void BM_DelayedAnswers(benchmark::State& state) {
  runtime::Runtime rt = runtime::Runtime::build().value();
  media_unlock::testing::ServiceNetwork net;
  constexpr double kDelay = 0.2;
  for (auto _ : state) {
    net.services().reset();
    net.services().set_rules(R"([{"delay_ms":200}])");
    const double run = timed_run(rt, net, media_unlock::kCheckLimit);
    const auto stats = net.services().stats();
    const double serial = stats.at("requests").to_number<double>() * kDelay;
    const int in_flight = stats.at("max_services_in_flight").to_number<int>();
    state.counters["run_s"] = run;
    state.counters["serial_s"] = serial;
    state.counters["ratio"] = run / serial;
    state.counters["max_in_flight"] = in_flight;
    if (run > 0.4 * serial) state.SkipWithError("the run took more than 0.4 of the serial sum");
    if (in_flight > 4) state.SkipWithError("more than four services were in flight");
  }
}
BENCHMARK(BM_DelayedAnswers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every service hangs and the limit is 1 s: four waves (4, 4, 4, 1).
void BM_EveryServiceHangs(benchmark::State& state) {
  runtime::Runtime rt = runtime::Runtime::build().value();
  media_unlock::testing::ServiceNetwork net;
  for (auto _ : state) {
    net.services().reset();
    net.services().set_rules(R"([{"hang":true}])");
    const double run = timed_run(rt, net, std::chrono::milliseconds(1000));
    state.counters["run_s"] = run;
    if (run < 3.9 || run > 5.0) state.SkipWithError("the run did not take about four limits");
  }
}
BENCHMARK(BM_EveryServiceHangs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
