// The rendering pass on a large subscription (3,000 proxies, 50,000 rules,
// and ten times that for the ratios) with a merge item and a rules item (and, in one variant, a pass-through
// profile script), against one parse + emit of the same
// document in the same run. EnhanceRatio times both sides in every
// iteration and reports enhance / (parse + emit) as "ratio"; every
// benchmark reports the process's peak RSS in MiB as "peak_rss_mib".

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "config_render/render.hpp"
#include "enhance/enhance.hpp"
#include "runtime/runtime.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"
#include "yaml/writer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Sends a generated subscription through the rendering pass and, for comparison, through a plain
// parse and emit. Parsed profiles, the core template and the runtime sit in function-local statics
// that the benchmarks share, while each render gets a configuration of its own to consume. Whoever
// first asks for a static pays for building it, so a call placed before the loop keeps that cost
// out of the timing. The memory counter covers the whole process and therefore includes the peaks
// of benchmarks that ran earlier.
const std::string& subscription(std::int64_t proxies = 3000) {
  return yaml::testing::scaled_subscription(static_cast<std::size_t>(proxies));
}

yaml::Mapping parse_mapping(std::string_view text) {
  auto parsed = yaml::parse(text);
  // The order matters: the tree may be touched only once parsing is known to have succeeded, and
  // as_mapping() below needs the mapping check.
  if (!parsed.ok() || !yaml::apply_merge(*parsed).ok() || !parsed->is_mapping()) std::abort();
  return std::move(parsed->as_mapping());
}

// Parses each size once and keeps it. Nodes of a std::map do not move, so references handed out
// earlier stay valid when another size is added.
const yaml::Mapping& profile(std::int64_t proxies = 3000) {
  static std::map<std::int64_t, yaml::Mapping> parsed;
  auto found = parsed.find(proxies);
  if (found == parsed.end()) found = parsed.emplace(proxies, parse_mapping(subscription(proxies))).first;
  return found->second;
}

// Shares mixed-port and tun with the merge item in inputs(), so the pass meets keys that are set
// on more than one side.
const yaml::Mapping& core_template() {
  static const yaml::Mapping mapping = parse_mapping(
      "{mixed-port: 7897, socks-port: 7898, port: 7899, allow-lan: false, mode: rule, log-level: info, ipv6: true,"
      " unified-delay: true, secret: s, external-controller: '127.0.0.1:9097', tun: {stack: gvisor, auto-route: true}}");
  return mapping;
}

config_render::SharedItem item(config_render::ItemPayload payload, std::string_view uid) {
  return std::make_shared<const config_render::EnhancementItem>(
      config_render::EnhancementItem{std::move(payload), TriStr(uid)});
}

constexpr std::string_view kPassThroughScript = "function main(config, profileName) { return config; }\n";

// Builds the full input of one render. The initialisers go by position, so their order must follow
// the fields of EnhanceInputs. With with_script false both script slots hold kDefaultScript; true
// changes only the one under "s1".
config_render::EnhanceInputs inputs(yaml::Mapping config, bool with_script) {
  using namespace config_render;
  // A lambda, because two slots may each need a payload of their own to move from.
  auto script = [] { return ScriptPayload{std::string(kDefaultScript)}; };
  config_render::SeqMap rules{
      {"DOMAIN-SUFFIX,first.test,DIRECT", "DOMAIN-SUFFIX,second.test,REJECT"}, {"GEOIP,CN,DIRECT"}, {"MATCH,DIRECT"}};
  return EnhanceInputs{
      std::move(config),
      item(MergePayload{parse_mapping(
               "{dns: {nameserver: [8.8.8.8]}, sniffer: {enable: true}, mixed-port: 1, tun: {mtu: 9000}}")},
           "m1"),
      with_script ? item(ScriptPayload{std::string(kPassThroughScript)}, "s1") : item(script(), "s1"),
      item(RulesPayload{std::move(rules)}, "r1"),
      item(ProxiesPayload{}, ""),
      item(GroupsPayload{}, ""),
      item(MergePayload{}, "Merge"),
      item(script(), "Script"),
      TriStr("bench")};
}

// Linux reports ru_maxrss in KiB, so 524288 becomes 512. The value never falls during the life of
// the process.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

runtime::Runtime& bench_runtime() {
  static runtime::Runtime rt = runtime::Runtime::build().value();
  return rt;
}

// Takes the configuration by value, so a caller can pass a copy of a cached profile or a freshly
// parsed one. The task borrows the locals by reference, which holds because block_on waits for it.
// The size is returned so that the caller has a result to keep from being optimised away.
std::size_t enhance_once(yaml::Mapping config, bool with_script = false) {
  config_render::ScriptRunner runner = enhance::run_profile_script;
  auto out = bench_runtime().handle().block_on([&]() -> runtime::Task<config_render::RenderOutput> {
    auto task = config_render::render_runtime_config(inputs(std::move(config), with_script), core_template(), {},
                                                     std::nullopt, runner);
    co_return co_await std::move(task);
  });
  return out.config.size();
}

// The baseline uses the same parse_mapping as the profile read, so its apply_merge step counts
// here too.
std::size_t parse_emit_once(std::int64_t proxies = 3000) {
  yaml::Mapping mapping = parse_mapping(subscription(proxies));
  auto text = yaml::emit(yaml::YamlValue(std::move(mapping)));
  if (!text.ok()) std::abort();
  return text->size();
}

void ParseEmit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_emit_once());
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(ParseEmit)->Unit(benchmark::kMillisecond);

void Enhance(benchmark::State& state) {
  // Copying the cached profile is part of each iteration's time.
  for (auto _ : state) benchmark::DoNotOptimize(enhance_once(profile()));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(Enhance)->Unit(benchmark::kMillisecond);

// The chain reads the profile file for every build; WithProfileRead counts
// that parse as part of the enhancement, the plain form starts from a copy
// of the parsed profile.
void EnhanceRatio(benchmark::State& state, bool with_profile_read, bool with_script) {
  const std::int64_t proxies = state.range(0);
  if (!with_profile_read) profile(proxies);  // parsed once, outside the timing
  double enhance_s = 0;
  double baseline_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(
        enhance_once(with_profile_read ? parse_mapping(subscription(proxies)) : profile(proxies), with_script));
    // Closes the enhancement span and opens the baseline's.
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(parse_emit_once(proxies));
    auto t2 = Clock::now();
    enhance_s += std::chrono::duration<double>(t1 - t0).count();
    baseline_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = enhance_s / baseline_s;
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
// The two flags are with_profile_read and with_script, and each Arg arrives as state.range(0).
// Comparing the two sizes shows whether the ratio holds as the input grows tenfold.
BENCHMARK_CAPTURE(EnhanceRatio, FromParsedProfile, false, false)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(30000);
BENCHMARK_CAPTURE(EnhanceRatio, WithProfileRead, true, false)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(30000);
BENCHMARK_CAPTURE(EnhanceRatio, WithProfileReadAndPassThroughScript, true, true)
    ->Unit(benchmark::kMillisecond)
    ->Arg(3000)
    ->Arg(30000);

}  // namespace

// Defines main(), so this file can't be linked with another one that does.
BENCHMARK_MAIN();
