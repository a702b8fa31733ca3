// The proxy view on generated subscriptions (view_fixture.hpp).
//
// In process, at 20,000 proxies: one typed decode of the /proxies reply is
// the baseline; "build_ratio" is ProxyViewV1::build / decode and
// "build_write_ratio" (build + JSON text) / decode, both timed in the same
// iterations; "allocs_per_build" counts the heap allocations of one build.
//
// End to end, through the stand-in core as a process: get_proxy_view's road
// (both core queries, conversion, build, JSON text as the command makes it,
// the view then freed on a blocking thread) at 1,000 / 5,000 /
// 20,000 proxies, with p50 and p95 in ms and the peak RSS of this process
// and of the core. With 100 ms added to each of the two core routes, the
// view takes about 100 ms ("p50_ms"), beside the two queries one after the
// other for comparison (both on a small subscription, so the added time
// dominates). BM_CoreProxiesRoute shows what the core alone takes to answer
// each route, raw; BM_DecodeProvidersReply the providers reply read whole and
// as the view reads it. The core keeps each record's text until its state
// changes; nothing changes between iterations here, so past the first one
// (the slowest, left out of p95 at 40 iterations) it puts kept texts
// together. BM_UnchangedPoll sets a poll that finds nothing changed beside
// the whole view, at 3,000 and 30,000 proxies; BM_CurrentNodeCard the home
// card's answers beside it.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "feat/proxy_view/core_snapshot.hpp"
#include "feat/proxy_view/current_node_answer.hpp"
#include "feat/proxy_view/get_proxy_view.hpp"
#include "feat/proxy_view/inputs_fingerprint.hpp"
#include "feat/proxy_view/testing/standin_core.hpp"
#include "mihomo-control/models/json.hpp"
#include "proxy-view/runtime_group_sources.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/runtime.hpp"
#include "view_fixture.hpp"
#include "yaml/reader.hpp"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace pv = ::proxy_view;

constexpr std::size_t kHistory = 10;

struct Prepared {
  ViewFixture fixture;
  yaml::Mapping config;
  pv::ProxyViewInput input;
};

const Prepared& prepared(std::size_t count, std::size_t groups = 200) {
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<Prepared>> cache;
  auto& slot = cache[{count, groups}];
  if (slot) return *slot;
  slot = std::make_unique<Prepared>();
  slot->fixture = make_view_fixture(count, kHistory, groups);
  slot->config = std::move(yaml::parse(slot->fixture.config_yaml)->as_mapping());
  auto proxies = mihomo::deserialize_json<mihomo::Proxies>(slot->fixture.proxies_reply);
  auto providers = mihomo::deserialize_json<mihomo::KeptProxyProviders>(slot->fixture.providers_reply);
  if (!proxies.ok() || !providers.ok()) std::abort();
  slot->input = feat::proxy_view::view_input(pv::read_group_sources(&slot->config),
                                             feat::proxy_view::core_proxy_snapshots(std::move(*proxies)),
                                             feat::proxy_view::core_provider_snapshots(std::move(*providers)));
  return *slot;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double process_peak_rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void BM_DecodeProxiesReply(benchmark::State& state) {
  const std::string& text = prepared(20000).fixture.proxies_reply;
  for (auto _ : state) {
    auto proxies = mihomo::deserialize_json<mihomo::Proxies>(text);
    benchmark::DoNotOptimize(proxies);
  }
  state.counters["reply_mib"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

// The providers reply read whole, and as the view reads it (the proxy lists
// of Compatible providers only checked as JSON).
template <class Providers>
void BM_DecodeProvidersReply(benchmark::State& state) {
  const std::string& text = prepared(20000).fixture.providers_reply;
  for (auto _ : state) {
    auto providers = mihomo::deserialize_json<Providers>(text);
    if (!providers.ok()) state.SkipWithError(providers.error().message().c_str());
    benchmark::DoNotOptimize(providers);
  }
  state.counters["reply_mib"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

void BM_Build(benchmark::State& state) {
  const Prepared& p = prepared(20000);
  for (auto _ : state) {
    state.PauseTiming();
    pv::ProxyViewInput input = p.input;
    state.ResumeTiming();
    pv::ProxyViewV1 view = pv::ProxyViewV1::build(std::move(input));
    benchmark::DoNotOptimize(view);
  }
}

void BM_BuildAndWrite(benchmark::State& state) {
  const Prepared& p = prepared(20000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pv::ProxyViewInput input = p.input;
    state.ResumeTiming();
    std::string text = pv::to_json(pv::ProxyViewV1::build(std::move(input)));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["view_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Both sides in every iteration, so the ratios come from one run.
void BM_BuildRatios(benchmark::State& state) {
  const Prepared& p = prepared(20000);
  double decode_s = 0, build_s = 0, write_s = 0;
  std::uint64_t build_allocations = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto proxies = mihomo::deserialize_json<mihomo::Proxies>(p.fixture.proxies_reply);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(proxies);
    pv::ProxyViewInput input = p.input;
    const std::uint64_t before = allocations.load();
    const auto t2 = Clock::now();
    pv::ProxyViewV1 view = pv::ProxyViewV1::build(std::move(input));
    const auto t3 = Clock::now();
    build_allocations = allocations.load() - before;
    std::string text = pv::to_json(view);
    const auto t4 = Clock::now();
    benchmark::DoNotOptimize(text);
    decode_s += seconds(t1 - t0);
    build_s += seconds(t3 - t2);
    write_s += seconds(t4 - t3);
  }
  state.counters["decode_ms"] = 1000 * decode_s / static_cast<double>(state.iterations());
  state.counters["build_ms"] = 1000 * build_s / static_cast<double>(state.iterations());
  state.counters["build_ratio"] = build_s / decode_s;
  state.counters["build_write_ratio"] = (build_s + write_s) / decode_s;
  state.counters["allocs_per_build"] = static_cast<double>(build_allocations);
  state.counters["proxies"] = static_cast<double>(p.input.proxies.size());
}

runtime::Runtime make_runtime() {
  auto built = runtime::Runtime::build({.logical_processors = 2});
  if (!built.ok()) std::abort();
  runtime::RuntimeHandle::set_global(built->handle());
  return std::move(built).value();
}

void report_latencies(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

std::unique_ptr<proxy_view_testing::StandInCore> start_core(const ViewFixture& f, const std::string& faults) {
  auto core = std::make_unique<proxy_view_testing::StandInCore>(f.config_yaml, f.provider_files, faults);
  if (!core->wait_until_listed("sub-d-00001", 60s)) std::abort();
  return core;
}

// get_proxy_view's road against a core given the same configuration.
void measure_view(benchmark::State& state, const Prepared& p, const std::string& faults) {
  runtime::Runtime rt = make_runtime();
  auto core = start_core(p.fixture, faults);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto text = rt.handle().block_on([&]() -> runtime::Task<Result<std::string>> {
      auto view = co_await feat::proxy_view::proxy_view_of(&p.config, *core->client());
      if (!view.ok()) co_return std::move(view).error();
      co_return co_await feat::proxy_view::view_text(std::move(*view));
    });
    const double elapsed = seconds(Clock::now() - t0);
    if (!text.ok()) state.SkipWithError(text.error().message().c_str());
    state.SetIterationTime(elapsed);
    ms.push_back(1000 * elapsed);
  }
  report_latencies(state, std::move(ms));
  state.counters["peak_rss_mib"] = peak_rss_mib();
  state.counters["core_peak_rss_mib"] = process_peak_rss_mib(core->pid());
}

void BM_GetProxyView(benchmark::State& state) {
  measure_view(state, prepared(static_cast<std::size_t>(state.range(0))), "[]");
}

constexpr const char* kSlowRoutes =
    R"([{"method":"GET","path":"/proxies","delay_ms":100},{"method":"GET","path":"/providers/proxies","delay_ms":100}])";

// A small subscription, so the 100 ms of each route dominate.
const Prepared& small_subscription() { return prepared(40, 10); }

void BM_GetProxyViewSmallCore(benchmark::State& state) { measure_view(state, small_subscription(), "[]"); }
void BM_GetProxyViewSlowCore(benchmark::State& state) { measure_view(state, small_subscription(), kSlowRoutes); }

// The same two queries awaited one after the other: what the view would
// take without the overlap.
void BM_SequentialQueriesSlowCore(benchmark::State& state) {
  const Prepared& p = small_subscription();
  runtime::Runtime rt = make_runtime();
  auto core = start_core(p.fixture, kSlowRoutes);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    bool ok = rt.handle().block_on([&]() -> runtime::Task<bool> {
      auto proxies = co_await core->client()->get_proxies();
      auto providers = co_await core->client()->get_proxy_providers();
      co_return proxies.ok() && providers.ok();
    });
    const double elapsed = seconds(Clock::now() - t0);
    if (!ok) state.SkipWithError("a core query failed");
    state.SetIterationTime(elapsed);
    ms.push_back(1000 * elapsed);
  }
  report_latencies(state, std::move(ms));
}

// Where the end-to-end time goes: the core's answer alone, read raw.
void BM_CoreProxiesRoute(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<std::size_t>(state.range(0)));
  auto core = start_core(p.fixture, "[]");
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto reply = standin_test::http(core->endpoint(), "GET", state.range(1) ? "/providers/proxies" : "/proxies");
    const double elapsed = seconds(Clock::now() - t0);
    if (reply.status != 200) state.SkipWithError("the core refused");
    bytes = reply.body.size();
    state.SetIterationTime(elapsed);
    ms.push_back(1000 * elapsed);
  }
  report_latencies(state, std::move(ms));
  state.counters["reply_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string_view(field).size())) / 1024.0;
  }
  return 0;
}

Result<std::uint64_t> unchanged_poll(runtime::Runtime& rt, const pv::RuntimeGroupSources& sources,
                                     const mihomo::Mihomo& client) {
  return rt.handle().block_on([&]() { return feat::proxy_view::streamed_inputs_fingerprint(sources, client); });
}

// An unchanged poll's road (the two replies hashed as they stream, neither
// kept) beside get_proxy_view's whole road, in the same run: the time of
// each, the bytes each moves (the replies from the core, and the view's text
// to the page for the whole view; an unchanged poll answers the page a few
// dozen bytes), and the peak resident growth of this process over the
// unchanged polls alone, run first, before any view has been built here.
void BM_UnchangedPoll(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<std::size_t>(state.range(0)));
  runtime::Runtime rt = make_runtime();
  auto core = start_core(p.fixture, "[]");
  const pv::RuntimeGroupSources sources = pv::read_group_sources(&p.config);
  const double replies_mb =
      static_cast<double>(standin_test::http(core->endpoint(), "GET", "/proxies").body.size() +
                          standin_test::http(core->endpoint(), "GET", "/providers/proxies").body.size()) /
      1e6;

  std::ofstream("/proc/self/clear_refs") << "5";
  const double resident_before = status_mib("VmRSS:");
  for (int i = 0; i < 5; ++i) {
    if (!unchanged_poll(rt, sources, *core->client()).ok()) state.SkipWithError("the poll failed");
  }
  const double poll_growth = status_mib("VmHWM:") - resident_before;

  std::vector<double> poll_ms;
  std::vector<double> full_ms;
  std::size_t view_bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto fingerprint = unchanged_poll(rt, sources, *core->client());
    poll_ms.push_back(1000 * seconds(Clock::now() - t0));
    t0 = Clock::now();
    auto text = rt.handle().block_on([&]() -> runtime::Task<Result<std::string>> {
      auto view = co_await feat::proxy_view::proxy_view_of(&p.config, *core->client());
      if (!view.ok()) co_return std::move(view).error();
      co_return co_await feat::proxy_view::view_text(std::move(*view));
    });
    const double full = seconds(Clock::now() - t0);
    full_ms.push_back(1000 * full);
    if (!fingerprint.ok() || !text.ok()) state.SkipWithError("a road failed");
    if (text.ok()) view_bytes = text->size();
    state.SetIterationTime(full);
  }
  std::sort(poll_ms.begin(), poll_ms.end());
  std::sort(full_ms.begin(), full_ms.end());
  const double poll = poll_ms[poll_ms.size() / 2];
  const double full = full_ms[full_ms.size() / 2];
  state.counters["poll_p50_ms"] = poll;
  state.counters["full_p50_ms"] = full;
  state.counters["poll_time_ratio"] = poll / full;
  state.counters["poll_moved_mb"] = replies_mb;
  state.counters["full_moved_mb"] = replies_mb + static_cast<double>(view_bytes) / 1e6;
  state.counters["poll_resident_growth_mib"] = poll_growth;
}

// The home card's answers for a group holding every node (group-020), in
// bytes, beside the whole view's text: the card polled (each level's current
// member alone), the card with that level's selector open, and an unchanged
// poll naming the card held, with its time against the first card's.
void BM_CurrentNodeCard(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<std::size_t>(state.range(0)));
  runtime::Runtime rt = make_runtime();
  auto core = start_core(p.fixture, "[]");
  const std::string group = "group-020";
  auto card = [&](std::string open, std::optional<std::string> known) {
    return rt.handle().block_on(
        [&]() { return feat::proxy_view::current_node_answer(*core->client(), group, open, known); });
  };
  auto whole = rt.handle().block_on([&]() -> runtime::Task<Result<std::string>> {
    auto view = co_await feat::proxy_view::proxy_view_of(&p.config, *core->client());
    if (!view.ok()) co_return std::move(view).error();
    co_return co_await feat::proxy_view::view_text(std::move(*view));
  });
  std::vector<double> first_ms;
  std::vector<double> unchanged_ms;
  std::size_t polled = 0;
  std::size_t opened = 0;
  std::size_t unchanged = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Result<std::string> first = card("", std::nullopt);
    first_ms.push_back(1000 * seconds(Clock::now() - t0));
    // {"fingerprint":"<16 digits>",…
    const std::optional<std::string> known =
        first.ok() ? std::optional<std::string>(first->substr(16, 16)) : std::nullopt;
    t0 = Clock::now();
    Result<std::string> again = card("", known);
    const double again_s = seconds(Clock::now() - t0);
    unchanged_ms.push_back(1000 * again_s);
    Result<std::string> open = card(group, std::nullopt);
    if (!first.ok() || !again.ok() || !open.ok() || !whole.ok()) {
      state.SkipWithError("a card failed");
      return;
    }
    polled = first->size();
    unchanged = again->size();
    opened = open->size();
    state.SetIterationTime(again_s);
  }
  std::sort(first_ms.begin(), first_ms.end());
  std::sort(unchanged_ms.begin(), unchanged_ms.end());
  state.counters["card_bytes"] = static_cast<double>(polled);
  state.counters["open_card_bytes"] = static_cast<double>(opened);
  state.counters["unchanged_answer_bytes"] = static_cast<double>(unchanged);
  state.counters["whole_view_bytes"] = static_cast<double>(whole->size());
  state.counters["first_card_p50_ms"] = first_ms[first_ms.size() / 2];
  state.counters["unchanged_card_p50_ms"] = unchanged_ms[unchanged_ms.size() / 2];
}

BENCHMARK(BM_UnchangedPoll)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CurrentNodeCard)->Arg(30000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CoreProxiesRoute)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_DecodeProxiesReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProvidersReply<mihomo::ProxyProviders>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeProvidersReply<mihomo::KeptProxyProviders>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRatios)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GetProxyView)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_GetProxyViewSmallCore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_GetProxyViewSlowCore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SequentialQueriesSlowCore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
