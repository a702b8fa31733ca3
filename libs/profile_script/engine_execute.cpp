/*
 * Runs one script's main on a configuration and sorts what comes back into a tree or a text.
 * execute() sets up the Run with its log function and console; run_wrapped() then binds the
 * configuration, evaluates the wrapped script, drains the promise jobs and settles the value, in
 * that order. Each way out is an Ending: failed() fills the failure detail, refused() leaves it
 * empty. execute() joins the Ending with the log entries the Run collected.
 */
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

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
Ending string_outcome(JSContext* cx, JSValueConst value) {
  // A string that gives no UTF-8 text falls back to empty text; the exception that may be left is
  // cleared next, so it cannot leak into a later engine call.
  std::string text = js_text::utf8_of(cx, value, js_text::LoneSurrogates::Refuse).value_or("");
  js_text::clear_exception(cx);
  std::string_view rest = trim_start(text);
  if (!rest.starts_with(kErrorFlag)) return refused(kNotObject);
  return failed(trim(rest.substr(kErrorFlag.size())));
}

Ending object_outcome(Run& run, JSValueConst value) {
  std::optional<JsonValue> tree;
  switch (from_engine(run.cx(), value, tree, TreeBounds{run.limits().result_values, kMaxConfigSize})) {
    case FromEngine::Failed:
      return failed(run.failure_text());
    case FromEngine::TooLarge:
      return refused("Script result exceeds maximum allowed size");
    case FromEngine::Converted:
      break;
  }
  // Converted also covers a value without a tree form, so the optional is tested before it is
  // read.
  if (!tree) return refused(kNotObject);
  return {std::move(*tree), std::nullopt};
}

bool bind_config(JSContext* cx, const JsonValue& config) {
  JSValue bound = into_engine(cx, config);
  if (JS_IsException(bound)) return false;
  OwnedValue global(cx, JS_GetGlobalObject(cx));
  // The define call takes over `bound` even when it fails, so it is neither held in an OwnedValue
  // nor freed here.
  return JS_DefinePropertyValueStr(cx, global.get(), "__kestrin_config__", bound, JS_PROP_C_W_E | JS_PROP_THROW) >= 0;
}

Ending run_wrapped(Run& run, std::string_view script, const JsonValue& config, std::string_view name) {
  JSContext* cx = run.cx();
  if (!bind_config(cx, config)) return refused(fmt::format("failed to bind config for script: {}", run.failure_text()));
  // Tested before escaping, so an overlong name is never escaped, and again afterwards, because
  // escaping can lengthen the text.
  if (name.size() > kMaxNameLength) return refused("Name parameter too long");
  std::string escaped = escape_name(name);
  if (escaped.size() > kMaxNameLength) return refused("Name parameter too long");
  // The wrapper's own first line comes before the script's, so the
  // script's lines keep their numbers in error texts.
  OwnedValue value = run.evaluate(wrapper_text(script, escaped), 1);
  // The order matters: jobs run only after a successful evaluation, and memory is measured last
  // because polls measure it only at intervals and can miss growth just before the end.
  if (value.is_exception() || !run.drain_jobs() || !run.memory_within_limit()) return failed(run.failure_text());
  if (auto unsettled = settle_main_value(cx, value)) return failed(*unsettled);
  if (JS_IsString(value.get())) return string_outcome(cx, value.get());
  if (JS_IsObject(value.get())) return object_outcome(run, value.get());
  // Numbers, booleans, null and undefined end here.
  return refused(kNotObject);
}

}  // namespace

EngineRun execute(std::string_view script, const JsonValue& config, std::string_view name, const ScriptLimits& limits) {
  Run run(limits);
  if (!run.ready()) return {std::string(kNoEngine), {}, std::nullopt};
  if (!define_log_function(run.cx())) js_text::clear_exception(run.cx());
  if (run.evaluate(console_source(), 0).is_exception()) js_text::clear_exception(run.cx());
  Ending ending = run_wrapped(run, script, config, name);
  // Entries logged before a failure are handed out too.
  return {std::move(ending.result), std::move(run.log().entries), std::move(ending.failure)};
}

}  // namespace profile_script::engine
