// Profile scripts on the large subscription.
//
// BM_ProfileScriptRun: one whole run of a profile script as the engine
// module runs it (engine start, the tree in, the script, the tree back
// out): `edit` puts rules first and adds a group, as most scripts do;
// `sort_dedupe` works through every rule and proxy, as a heavy one does. An engine module of another build put
// beside this program as libquenor-script-baseline.so (one built with an
// earlier engine, say) runs the same script in the same iterations, and the
// counter "ratio" is this build's time / the baseline's.
//
// BM_EngineRoundTripRatio, BM_MappingRoundTripRatio: the configuration's way
// into a script and back, against the engine's own
// JSON.parse(JSON.stringify(x)) of the same object in the same engine; the
// counter "ratio" is ours / the engine's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "platform/program_module.hpp"
#include "profile_script/engine.hpp"
#include "profile_script/engine_calls.hpp"
#include "profile_script/engine_value.hpp"
#include "profile_script/json_value.hpp"
#include "profile_script/limits.hpp"
#include "profile_script/script_engine.hpp"
#include "profile_script/size_estimate.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

using profile_script::JsonValue;
using profile_script::engine::OwnedValue;

// The bounds the runner takes a script's result under.
constexpr profile_script::TreeBounds kResultBounds{profile_script::kMaxResultValues, profile_script::kMaxConfigSize};

constexpr std::string_view kBaselineModule = "libquenor-script-baseline.so";

// What a subscription's script typically does: rules put first, a field set
// on every proxy, a group of them all, the rest left alone.
constexpr std::string_view kEditScript = R"(function main(config, profileName) {
  config.rules = ['DOMAIN-SUFFIX,example.com,DIRECT', 'DOMAIN-SUFFIX,example.org,REJECT',
                  ...config.rules.filter(rule => !rule.startsWith('DOMAIN-KEYWORD,'))];
  for (const proxy of config.proxies) proxy.udp = true;
  config['proxy-groups'].unshift({name: profileName, type: 'select',
                                  proxies: config.proxies.map(proxy => proxy.name)});
  return config;
})";

// Every rule split and looked up, the rules and proxies sorted.
constexpr std::string_view kSortDedupeScript = R"(function main(config) {
  const seen = new Set();
  config.rules = config.rules.filter(rule => {
    const key = rule.split(',').slice(0, 2).join(',');
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  config.rules.sort();
  config.proxies.sort((a, b) => a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  return config;
})";

const yaml::Mapping& subscription() {
  static const yaml::Mapping mapping = [] {
    auto parsed = yaml::parse(yaml::testing::generate_subscription());
    if (!parsed.ok() || !yaml::apply_merge(*parsed).ok() || !parsed->is_mapping()) std::abort();
    return std::move(parsed->as_mapping());
  }();
  return mapping;
}

const JsonValue& subscription_tree() {
  static const JsonValue tree = [] {
    auto converted = JsonValue::from_mapping(subscription());
    if (!converted.ok()) std::abort();
    return std::move(*converted);
  }();
  return tree;
}

profile_script::ScriptLimits unlimited() {
  profile_script::ScriptLimits limits;
  limits.wall_time = std::chrono::hours(24);
  limits.loop_iterations = std::numeric_limits<std::uint64_t>::max();
  limits.heap_bytes = std::numeric_limits<std::uint32_t>::max();
  limits.memory_bytes = std::numeric_limits<std::uint64_t>::max();
  return limits;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine module beside this program, if one was put there.
const profile_script::ScriptEngine* baseline_engine() {
  static const profile_script::ScriptEngine* engine = [] {
    using Entry = const profile_script::ScriptEngine* (*)();
    Result<void*> entry = platform::program_module_entry(kBaselineModule, profile_script::kEngineEntry);
    return entry.ok() ? reinterpret_cast<Entry>(*entry)() : nullptr;
  }();
  return engine;
}

// One run; aborts unless the script's configuration came back.
template <class Execute>
double timed_run(Execute execute, std::string_view script) {
  auto start = std::chrono::steady_clock::now();
  profile_script::EngineRun run = execute(script, subscription_tree(), "Work", unlimited());
  double elapsed = seconds_since(start);
  if (!std::holds_alternative<JsonValue>(run.result)) std::abort();
  return elapsed;
}

void BM_ProfileScriptRun(benchmark::State& state, std::string_view script) {
  const profile_script::ScriptEngine* baseline = baseline_engine();
  state.counters["estimate_mib"] = double(profile_script::estimate_json_size(subscription_tree())) / (1 << 20);
  double ours_total = 0;
  double baseline_total = 0;
  for (auto _ : state) {
    ours_total += timed_run(profile_script::engine::execute, script);
    if (baseline != nullptr) baseline_total += timed_run(baseline->execute, script);
  }
  state.counters["ours_ms"] = ours_total * 1000 / double(state.iterations());
  if (baseline == nullptr) return;
  state.counters["baseline_ms"] = baseline_total * 1000 / double(state.iterations());
  state.counters["ratio"] = ours_total / baseline_total;
}
BENCHMARK_CAPTURE(BM_ProfileScriptRun, edit, kEditScript)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_ProfileScriptRun, sort_dedupe, kSortDedupeScript)->Unit(benchmark::kMillisecond)->Iterations(10);

// The engine's own copy of the configuration bound as x: parse of stringify.
double engine_json_copy(profile_script::engine::Run& run) {
  auto start = std::chrono::steady_clock::now();
  OwnedValue copy = run.evaluate("JSON.parse(JSON.stringify(x))", 0);
  double elapsed = seconds_since(start);
  if (copy.is_exception()) std::abort();
  return elapsed;
}

template <class Ours>
void ratio_against_engine_copy(benchmark::State& state, Ours ours) {
  profile_script::engine::Run run(unlimited());
  if (!run.ready()) std::abort();
  JSContext* cx = run.cx();
  OwnedValue global(cx, JS_GetGlobalObject(cx));
  JSValue bound = profile_script::into_engine(cx, subscription_tree());
  if (JS_IsException(bound) || JS_DefinePropertyValueStr(cx, global.get(), "x", bound, 0) < 0) std::abort();
  state.counters["estimate_mib"] = double(profile_script::estimate_json_size(subscription_tree())) / (1 << 20);
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(JS_GetRuntime(cx), &usage);
  state.counters["engine_heap_mib"] = double(usage.malloc_size) / (1 << 20);
  double ours_total = 0;
  double engine_total = 0;
  for (auto _ : state) {
    ours_total += ours(cx);
    engine_total += engine_json_copy(run);
  }
  state.counters["ratio"] = ours_total / engine_total;
  state.counters["ours_ms"] = ours_total * 1000 / double(state.iterations());
  state.counters["engine_ms"] = engine_total * 1000 / double(state.iterations());
}

// Tree into the engine and back: what a run adds around the script.
void BM_EngineRoundTripRatio(benchmark::State& state) {
  ratio_against_engine_copy(state, [](JSContext* cx) {
    auto start = std::chrono::steady_clock::now();
    OwnedValue value(cx, profile_script::into_engine(cx, subscription_tree()));
    if (value.is_exception()) std::abort();
    std::optional<JsonValue> back;
    if (profile_script::from_engine(cx, value.get(), back, kResultBounds) != profile_script::FromEngine::Converted ||
        !back) {
      std::abort();
    }
    return seconds_since(start);
  });
}
BENCHMARK(BM_EngineRoundTripRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole road: mapping to tree, into the engine, back, tree to mapping.
void BM_MappingRoundTripRatio(benchmark::State& state) {
  ratio_against_engine_copy(state, [](JSContext* cx) {
    auto start = std::chrono::steady_clock::now();
    auto tree = JsonValue::from_mapping(subscription());
    if (!tree.ok()) std::abort();
    OwnedValue value(cx, profile_script::into_engine(cx, *tree));
    if (value.is_exception()) std::abort();
    std::optional<JsonValue> back;
    if (profile_script::from_engine(cx, value.get(), back, kResultBounds) != profile_script::FromEngine::Converted ||
        !back) {
      std::abort();
    }
    auto mapping = std::move(*back).into_mapping();
    if (!mapping.ok()) std::abort();
    double elapsed = seconds_since(start);
    benchmark::DoNotOptimize(mapping->size());
    return elapsed;
  });
}
BENCHMARK(BM_MappingRoundTripRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
