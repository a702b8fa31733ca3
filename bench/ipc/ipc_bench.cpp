// The command layer's hot paths: a plain call through dispatcher, wrapper and
// resolver; decoding a 1 MiB YamlMapping argument against a bare Boost.JSON
// parse of the same bytes (counter "ratio" = ours / bare, timed in the same
// iterations); and 1,000 task calls in flight, each answered once, with the
// 50th and 99th percentile of call-to-reply time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "ipc/builder.hpp"
#include "ipc/router.hpp"
#include "json/decode.hpp"
#include "runtime/runtime.hpp"
#include "yaml/value.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Drives the command layer inside the process, with resolvers defined here that count or time the
// replies. One Layer is built on first use and shared by the benchmarks that invoke commands; its
// members are initialised in declaration order, so the runtime must stay ahead of the builder that
// takes its handle, and the builder ahead of the router. The decoding benchmark goes around the
// router and reads the argument through CallArgs directly.
struct Layer {
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::BindingBuilder built = ipc::builder(rt.handle()).value();
  ipc::Router router{built.dispatcher, nullptr};
};

Layer& layer() {
  static Layer* instance = new Layer;  // lives to the end: its runtime serves every benchmark
  return *instance;
}

// Counts resolve and reject alike, so the count says that a call was answered, not that it
// succeeded.
class CountingResolver final : public ipc::Resolver {
 public:
  void resolve(std::string json) override { answer(std::move(json)); }
  void reject(std::string json) override { answer(std::move(json)); }
  Status send(std::uint32_t, std::string) override { return Status{}; }
  std::atomic<int> replies{0};
  std::string last;

 private:
  void answer(std::string json) {
    last = std::move(json);
    // The text is stored before this release increment, so a thread that sees the new count
    // through an acquiring load also sees the text.
    replies.fetch_add(1, std::memory_order_release);
  }
};

void BM_PlainCall(benchmark::State& state) {
  auto resolver = std::make_shared<CountingResolver>();
  const json::JsonValue empty = json::JsonObject{};
  for (auto _ : state) {
    ipc::Invocation call{"get_sidecar_failure", empty, resolver};
    layer().router.invoke(std::move(call));
  }
  // Nothing waits here, so the check holds only if each call is answered by the time invoke
  // returns. A lost or doubled reply aborts.
  if (resolver->replies.load() != static_cast<int>(state.iterations())) std::abort();
  benchmark::DoNotOptimize(resolver->last);
}
BENCHMARK(BM_PlainCall)->Unit(benchmark::kMicrosecond);

// {"payload": {"proxies": [...], "rules": [...]}} of about 1 MiB.
const std::string& mapping_call_text() {
  static const std::string text = [] {
    std::string proxies;
    std::string rules;
    // Stops once both lists together reach 1,048,512 bytes; the text around them brings the total
    // close to 1 MiB.
    for (int i = 0; proxies.size() + rules.size() < (1u << 20) - 64; ++i) {
      if (i > 0) {
        proxies += ',';
        rules += ',';
      }
      // The index makes each node distinct: for i = 300 the name is node-300 and the port 8300.
      // Each rule below points at the node of the same index.
      proxies +=
          fmt::format(R"({{"name":"node-{}","type":"ss","server":"198.51.{}.{}","port":{},"cipher":"aes-128-gcm",)"
                      R"("password":"p{}w","udp":true,"plugin-opts":{{"mode":"tls","host":"h{}.example.org"}}}})",
                      i, i % 256, (i / 256) % 256, 8000 + i % 1000, i, i);
      rules += fmt::format(R"("DOMAIN-SUFFIX,site{}.example.com,node-{}")", i, i);
    }
    return R"({"payload":{"mixed-port":7897,"proxies":[)" + proxies + R"(],"rules":[)" + rules + "]}}";
  }();
  return text;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_DecodeYamlMappingRatio(benchmark::State& state) {
  const std::string& text = mapping_call_text();
  const ipc::ManagedStates states;
  double bare = 0;
  double decode = 0;
  double parse_and_decode = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    boost::json::value plain = boost::json::parse(text);
    benchmark::DoNotOptimize(plain);
    bare += seconds_since(start);

    start = Clock::now();
    ipc::Invocation call{"patch_clash_config", json::parse(text).value(), std::make_shared<CountingResolver>()};
    // Saved before the clock restarts, so parsing can be added to one ratio and left out of the
    // other.
    const double parsed = seconds_since(start);
    start = Clock::now();
    const ipc::CallArgs args(call, states);
    auto mapping = args.value<yaml::Mapping>("payload");
    if (!mapping.ok()) std::abort();
    benchmark::DoNotOptimize(mapping);
    decode += seconds_since(start);
    parse_and_decode += parsed + seconds_since(start);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
  // With bare at 4 ms, our parse at 5 and decoding at 3, this gives 0.75 and the next counter 2.0.
  state.counters["ratio"] = decode / bare;
  state.counters["ratio_with_parse"] = parse_and_decode / bare;
}
BENCHMARK(BM_DecodeYamlMappingRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

// One call's reply time, stamped once.
class TimedResolver final : public ipc::Resolver {
 public:
  // Keeps references to the caller's counter, mutex and condition variable, so those must outlive
  // every use of the resolver.
  TimedResolver(std::atomic<int>& done, std::mutex& lock, std::condition_variable& all_done)
      : done_(done), lock_(lock), all_done_(all_done) {}
  void resolve(std::string) override { answer(); }
  void reject(std::string) override { answer(); }
  Status send(std::uint32_t, std::string) override { return Status{}; }
  Clock::time_point sent;
  Clock::time_point answered;
  std::atomic<int> replies{0};

 private:
  // The time and the reply count are written before done_ goes up, because the waiting thread
  // reads both once it sees the full count.
  void answer() {
    answered = Clock::now();
    replies.fetch_add(1);
    // fetch_add returns the old value, so only the reply that finds 999 wakes the waiter.
    if (done_.fetch_add(1) + 1 == kCalls) {
      // The waiter tests its condition under this lock, so the notice can't slip in between its
      // test and its sleep.
      std::lock_guard guard(lock_);
      all_done_.notify_all();
    }
  }
  std::atomic<int>& done_;
  std::mutex& lock_;
  std::condition_variable& all_done_;

 public:
  static constexpr int kCalls = 1000;
};

void BM_TaskCallsInFlight(benchmark::State& state) {
  std::vector<double> latencies;
  for (auto _ : state) {
    std::atomic<int> done{0};
    std::mutex lock;
    std::condition_variable all_done;
    std::vector<std::shared_ptr<TimedResolver>> calls;
    // push_back runs after the send time is stamped, so reserving up front keeps vector growth out
    // of the latencies.
    calls.reserve(TimedResolver::kCalls);
    for (int i = 0; i < TimedResolver::kCalls; ++i) {
      auto resolver = std::make_shared<TimedResolver>(done, lock, all_done);
      resolver->sent = Clock::now();
      calls.push_back(resolver);
      layer().router.invoke(ipc::Invocation{"get_pending_failures", json::JsonObject{}, resolver, nullptr});
    }
    std::unique_lock guard(lock);
    // The condition is tested before sleeping, so replies that all came early do not cause a wait.
    // After 30 seconds the run aborts.
    if (!all_done.wait_for(guard, std::chrono::seconds(30), [&] { return done.load() == TimedResolver::kCalls; })) {
      std::abort();
    }
    for (const auto& call : calls) {
      // The total alone could hide one call answered twice and another not at all.
      if (call->replies.load() != 1) std::abort();
      latencies.push_back(std::chrono::duration<double, std::micro>(call->answered - call->sent).count());
    }
  }
  // The percentiles index into sorted values. Twenty iterations give 20,000 of them, so p50 is at
  // index 10,000 and p99 at 19,800.
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_TaskCallsInFlight)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
