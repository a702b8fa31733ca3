#include "profile_script/runner.hpp"

#include <exception>

#include <fmt/format.h>
#include <js/Conversions.h>

#include "logging/log.hpp"
#include "profile_script/engine.hpp"
#include "profile_script/js_text.hpp"
#include "profile_script/log_function.hpp"
#include "profile_script/main_value.hpp"
#include "profile_script/size_estimate.hpp"
#include "profile_script/wrapper.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"

namespace profile_script {

constexpr std::string_view kLogModule = "tarnwell_profile_script";

namespace {

constexpr std::string_view kFailed = "Script execution failed";
constexpr std::string_view kNotObject = "main function should return object";
constexpr std::chrono::milliseconds kAbandonedRunGrace{1000};

std::string failed(std::string_view detail, std::string_view name) {
  QN_LOG_ERROR(logging::LogCategory::Config, "Script execution error: {}. Script name: {}", detail, name);
  return std::string(kFailed);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A string main returned, or the marker text the wrapper's catch built.
std::string string_outcome(JSContext* cx, JS::HandleValue value, std::string_view name) {
  JS::RootedString string(cx, JS::ToString(cx, value));
  std::string text;
  if (string) text = js_text::utf8_of(cx, string, js_text::LoneSurrogates::Refuse).value_or("");
  JS_ClearPendingException(cx);
  std::string_view rest = trim_start(text);
  if (!rest.starts_with(kErrorFlag)) return std::string(kNotObject);
  return failed(trim(rest.substr(kErrorFlag.size())), name);
}

std::variant<yaml::Mapping, std::string> object_outcome(engine::Run& run, JS::HandleValue value,
                                                        std::string_view name) {
  std::optional<JsonValue> tree;
  switch (JsonValue::from_engine(run.cx(), value, tree, TreeBounds{run.limits().result_values, kMaxConfigSize})) {
    case FromEngine::Failed:
      return failed(run.failure_text(), name);
    case FromEngine::TooLarge:
      return std::string("Script result exceeds maximum allowed size");
    case FromEngine::Converted:
      break;
  }
  if (!tree) return std::string(kNotObject);
  auto mapping = std::move(*tree).into_mapping();
  if (!mapping.ok()) return failed(mapping.error().message(), name);
  return std::move(*mapping);
}

std::variant<yaml::Mapping, std::string> run_wrapped(engine::Run& run, std::string_view script, const JsonValue& config,
                                                     std::string_view name) {
  JSContext* cx = run.cx();
  JS::RootedValue bound(cx);
  if (!config.into_engine(cx, &bound) ||
      !JS_DefineProperty(cx, run.global(), "__kestrin_config__", bound, JSPROP_ENUMERATE)) {
    return fmt::format("failed to bind config for script: {}", run.failure_text());
  }
  if (name.size() > kMaxNameLength) return std::string("Name parameter too long");
  std::string escaped = escape_name(name);
  if (escaped.size() > kMaxNameLength) return std::string("Name parameter too long");
  JS::RootedValue value(cx);
  // Line 0 is the wrapper's own first line, so the script's lines keep
  // their numbers in error texts.
  if (!run.evaluate(wrapper_text(script, escaped), 0, &value) || !run.drain_jobs() || !run.memory_within_limit()) {
    return failed(run.failure_text(), name);
  }
  if (auto unsettled = settle_main_value(cx, &value)) return failed(*unsettled, name);
  if (value.isString()) return string_outcome(cx, value, name);
  if (value.isObject()) return object_outcome(run, value, name);
  return std::string(kNotObject);
}

}  // namespace

ScriptRunOutput execute_script(std::string_view script, const JsonValue& config, std::string_view name,
                               const ScriptLimits& limits) {
  JSContext* cx = engine::thread_context();
  if (cx == nullptr) return {std::string("failed to start the script engine"), {}};
  ScriptLog log;
  std::variant<yaml::Mapping, std::string> result;
  {
    engine::Run run(cx, limits);
    if (!run.ready()) return {std::string("failed to start the script engine"), {}};
    JS::RootedValue ignored(cx);
    if (!define_log_function(cx, run.global(), log)) JS_ClearPendingException(cx);
    if (!run.evaluate(console_source(), 1, &ignored)) JS_ClearPendingException(cx);
    result = run_wrapped(run, script, config, name);
  }
  return {std::move(result), std::move(log.entries)};
}

runtime::Task<ScriptRunOutput> run_script(std::string script, JsonValue config, std::string name, ScriptLimits limits) {
  if (estimate_json_size(config) > kMaxConfigSize) {
    co_return ScriptRunOutput{std::string("Configuration size exceeds maximum allowed size"), {}};
  }
  // The run stops itself a little after the wait below has given up, so the
  // caller always sees the time-out, and an abandoned run frees its thread.
  ScriptLimits run_limits = limits;
  run_limits.wall_time += kAbandonedRunGrace;
  // A failure of the job ends in its own outcome, so that anything thrown
  // out of the wait below is the caller being cancelled.
  auto job = [script = std::move(script), config = std::move(config), name = std::move(name), run_limits] {
    try {
      return execute_script(script, config, name, run_limits);
    } catch (const std::exception& e) {
      return ScriptRunOutput{fmt::format("script task panicked: {}", e.what()), {}};
    } catch (...) {
      return ScriptRunOutput{std::string("script task panicked: unknown failure"), {}};
    }
  };
  auto work = runtime::spawn_blocking(std::move(job));
  auto finished = co_await runtime::timeout(limits.wall_time, std::move(work));
  if (finished.ok()) co_return std::move(*finished);
  co_return ScriptRunOutput{fmt::format("script execution timed out after {}", limit_text(limits.wall_time)), {}};
}

}  // namespace profile_script
