/*
 * Evaluates up to three texts in one Run: the silent console, the script, then a probe for main
 * that sees the script's globals.
 */
#include "profile_script/engine.hpp"
#include "profile_script/engine_calls.hpp"
#include "profile_script/js_text.hpp"
#include "profile_script/wrapper.hpp"

namespace profile_script::engine {

namespace {

constexpr std::string_view kNoEngine = "failed to start the script engine";

}  // namespace

ScriptCheckOutcome check(std::string_view script, const ScriptLimits& limits) {
  Run run(limits);
  if (!run.ready()) return ScriptCheckError{std::string(kNoEngine)};
  if (run.evaluate(silent_console_source(), 0).is_exception()) js_text::clear_exception(run.cx());
  if (run.evaluate(script, 0).is_exception()) return ScriptCheckError{run.failure_text()};
  // typeof gives 'undefined' for an undeclared name, so a script without main yields false here,
  // not an exception.
  OwnedValue is_function = run.evaluate("typeof main === 'function'", 0);
  if (is_function.is_exception()) return ScriptCheckError{run.failure_text()};
  return ScriptCheckCompleted{JS_ToBool(run.cx(), is_function.get()) <= 0};
}

}  // namespace profile_script::engine
