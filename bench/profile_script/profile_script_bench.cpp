// The configuration's way into a profile script and back, on a large
// subscription, against the engine's own JSON.parse(JSON.stringify(x)) of the
// same object in the same engine. Each iteration times both sides and the
// counter "ratio" is ours / the engine's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "profile_script/engine.hpp"
#include "profile_script/engine_value.hpp"
#include "profile_script/json_value.hpp"
#include "profile_script/limits.hpp"
#include "profile_script/size_estimate.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace {

using profile_script::JsonValue;

// The bounds the runner takes a script's result under.
constexpr profile_script::TreeBounds kResultBounds{profile_script::kMaxResultValues, profile_script::kMaxConfigSize};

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
  limits.heap_bytes = std::numeric_limits<std::uint32_t>::max();
  limits.memory_bytes = std::numeric_limits<std::uint64_t>::max();
  return limits;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine's own copy of the configuration bound as x: parse of stringify.
double engine_json_copy(profile_script::engine::Run& run) {
  JS::RootedValue copy(run.cx());
  auto start = std::chrono::steady_clock::now();
  if (!run.evaluate("JSON.parse(JSON.stringify(x))", 1, &copy)) std::abort();
  double elapsed = seconds_since(start);
  benchmark::DoNotOptimize(copy.get().asRawBits());
  return elapsed;
}

template <class Ours>
void ratio_against_engine_copy(benchmark::State& state, Ours ours) {
  JSContext* cx = profile_script::engine::thread_context();
  if (cx == nullptr) std::abort();
  profile_script::engine::Run run(cx, unlimited());
  if (!run.ready()) std::abort();
  JS::RootedValue bound(cx);
  if (!profile_script::into_engine(cx, subscription_tree(), &bound) ||
      !JS_DefineProperty(cx, run.global(), "x", bound, 0)) {
    std::abort();
  }
  state.counters["estimate_mib"] = double(profile_script::estimate_json_size(subscription_tree())) / (1 << 20);
  JS_GC(cx);
  state.counters["engine_heap_mib"] = double(JS_GetGCParameter(cx, JSGC_BYTES)) / (1 << 20);
  double ours_total = 0;
  double engine_total = 0;
  for (auto _ : state) {
    ours_total += ours(cx);
    engine_total += engine_json_copy(run);
    JS_GC(cx);
  }
  state.counters["ratio"] = ours_total / engine_total;
  state.counters["ours_ms"] = ours_total * 1000 / double(state.iterations());
  state.counters["engine_ms"] = engine_total * 1000 / double(state.iterations());
}

// Tree into the engine and back: what a run adds around the script.
void BM_EngineRoundTripRatio(benchmark::State& state) {
  ratio_against_engine_copy(state, [](JSContext* cx) {
    auto start = std::chrono::steady_clock::now();
    JS::RootedValue value(cx);
    if (!profile_script::into_engine(cx, subscription_tree(), &value)) std::abort();
    std::optional<JsonValue> back;
    if (profile_script::from_engine(cx, value, back, kResultBounds) != profile_script::FromEngine::Converted || !back) {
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
    JS::RootedValue value(cx);
    if (!profile_script::into_engine(cx, *tree, &value)) std::abort();
    std::optional<JsonValue> back;
    if (profile_script::from_engine(cx, value, back, kResultBounds) != profile_script::FromEngine::Converted || !back) {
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
