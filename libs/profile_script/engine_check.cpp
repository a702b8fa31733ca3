#include <js/Conversions.h>

#include "profile_script/engine.hpp"
#include "profile_script/engine_calls.hpp"
#include "profile_script/wrapper.hpp"

namespace profile_script::engine {

namespace {

constexpr std::string_view kNoEngine = "failed to start the script engine";

ScriptCheckOutcome check_in(JSContext* cx, std::string_view script, const ScriptLimits& limits) {
  Run run(cx, limits);
  if (!run.ready()) return ScriptCheckError{std::string(kNoEngine)};
  JS::RootedValue value(cx);
  if (!run.evaluate(silent_console_source(), 1, &value)) JS_ClearPendingException(cx);
  if (!run.evaluate(script, 1, &value)) return ScriptCheckError{run.failure_text()};
  if (!run.evaluate("typeof main === 'function'", 1, &value)) return ScriptCheckError{run.failure_text()};
  return ScriptCheckCompleted{!JS::ToBoolean(value)};
}

}  // namespace

ScriptCheckOutcome check(std::string_view script, const ScriptLimits& limits) {
  ScriptCheckOutcome outcome = ScriptCheckError{std::string(kNoEngine)};
  with_engine([&](JSContext* cx) { outcome = check_in(cx, script, limits); });
  return outcome;
}

}  // namespace profile_script::engine
