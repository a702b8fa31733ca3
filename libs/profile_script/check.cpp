#include "profile_script/check.hpp"

#include <js/Conversions.h>

#include "profile_script/engine.hpp"
#include "profile_script/wrapper.hpp"

namespace profile_script {

ScriptCheckOutcome check_script(std::string_view script, const ScriptLimits& limits) {
  JSContext* cx = engine::thread_context();
  if (cx == nullptr) return ScriptCheckError{"failed to start the script engine"};
  engine::Run run(cx, limits);
  if (!run.ready()) return ScriptCheckError{"failed to start the script engine"};
  JS::RootedValue value(cx);
  if (!run.evaluate(silent_console_source(), 1, &value)) JS_ClearPendingException(cx);
  if (!run.evaluate(script, 1, &value)) return ScriptCheckError{run.failure_text()};
  if (!run.evaluate("typeof main === 'function'", 1, &value)) return ScriptCheckError{run.failure_text()};
  return ScriptCheckCompleted{!JS::ToBoolean(value)};
}

}  // namespace profile_script
