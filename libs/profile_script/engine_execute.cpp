#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <js/Conversions.h>

#include "profile_script/engine.hpp"
#include "profile_script/engine_calls.hpp"
#include "profile_script/engine_value.hpp"
#include "profile_script/js_text.hpp"
#include "profile_script/log_function.hpp"
#include "profile_script/main_value.hpp"
#include "profile_script/size_estimate.hpp"
#include "profile_script/wrapper.hpp"

namespace profile_script::engine {

namespace {

constexpr std::string_view kNotObject = "main function should return object";
constexpr std::string_view kNoEngine = "failed to start the script engine";

// How a run ended: the tree or the text the caller sees, and for a failed
// run the detail of its error record.
struct Ending {
  std::variant<JsonValue, std::string> result;
  std::optional<std::string> failure;
};

Ending failed(std::string_view detail) { return {std::string(kScriptFailed), std::string(detail)}; }

Ending refused(std::string_view text) { return {std::string(text), std::nullopt}; }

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
Ending string_outcome(JSContext* cx, JS::HandleValue value) {
  JS::RootedString string(cx, JS::ToString(cx, value));
  std::string text;
  if (string) text = js_text::utf8_of(cx, string, js_text::LoneSurrogates::Refuse).value_or("");
  JS_ClearPendingException(cx);
  std::string_view rest = trim_start(text);
  if (!rest.starts_with(kErrorFlag)) return refused(kNotObject);
  return failed(trim(rest.substr(kErrorFlag.size())));
}

Ending object_outcome(Run& run, JS::HandleValue value) {
  std::optional<JsonValue> tree;
  switch (from_engine(run.cx(), value, tree, TreeBounds{run.limits().result_values, kMaxConfigSize})) {
    case FromEngine::Failed:
      return failed(run.failure_text());
    case FromEngine::TooLarge:
      return refused("Script result exceeds maximum allowed size");
    case FromEngine::Converted:
      break;
  }
  if (!tree) return refused(kNotObject);
  return {std::move(*tree), std::nullopt};
}

Ending run_wrapped(Run& run, std::string_view script, const JsonValue& config, std::string_view name) {
  JSContext* cx = run.cx();
  JS::RootedValue bound(cx);
  if (!into_engine(cx, config, &bound) ||
      !JS_DefineProperty(cx, run.global(), "__kestrin_config__", bound, JSPROP_ENUMERATE)) {
    return refused(fmt::format("failed to bind config for script: {}", run.failure_text()));
  }
  if (name.size() > kMaxNameLength) return refused("Name parameter too long");
  std::string escaped = escape_name(name);
  if (escaped.size() > kMaxNameLength) return refused("Name parameter too long");
  JS::RootedValue value(cx);
  // Line 0 is the wrapper's own first line, so the script's lines keep
  // their numbers in error texts.
  if (!run.evaluate(wrapper_text(script, escaped), 0, &value) || !run.drain_jobs() || !run.memory_within_limit()) {
    return failed(run.failure_text());
  }
  if (auto unsettled = settle_main_value(cx, &value)) return failed(*unsettled);
  if (value.isString()) return string_outcome(cx, value);
  if (value.isObject()) return object_outcome(run, value);
  return refused(kNotObject);
}

EngineRun execute_in(JSContext* cx, std::string_view script, const JsonValue& config, std::string_view name,
                     const ScriptLimits& limits) {
  ScriptLog log;
  Ending ending;
  {
    Run run(cx, limits);
    if (!run.ready()) return {std::string(kNoEngine), {}, std::nullopt};
    JS::RootedValue ignored(cx);
    if (!define_log_function(cx, run.global(), log)) JS_ClearPendingException(cx);
    if (!run.evaluate(console_source(), 1, &ignored)) JS_ClearPendingException(cx);
    ending = run_wrapped(run, script, config, name);
  }
  return {std::move(ending.result), std::move(log.entries), std::move(ending.failure)};
}

}  // namespace

EngineRun execute(std::string_view script, const JsonValue& config, std::string_view name, const ScriptLimits& limits) {
  EngineRun out{std::string(kNoEngine), {}, std::nullopt};
  with_engine([&](JSContext* cx) { out = execute_in(cx, script, config, name, limits); });
  return out;
}

}  // namespace profile_script::engine
