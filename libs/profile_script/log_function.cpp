/*
 * Gives scripts a global function that appends a level and a text to the run's log. write converts
 * both arguments, then checks the entry count and the total bytes, and only then stores, so a
 * refused call adds no entry of its own. Every refusal reaches the script as an exception.
 */
#include "profile_script/log_function.hpp"

#include "profile_script/engine.hpp"
#include "profile_script/js_text.hpp"

namespace profile_script {

namespace {

using engine::OwnedValue;

// A written argument as UTF-8 text: the engine's toString, refusing text
// that is not valid UTF-16. False with the exception (a thrown string, or
// what toString threw) pending.
bool argument_text(JSContext* cx, JSValueConst value, const char* refusal, std::string& out) {
  // Converting first means the value's toString runs once; utf8_of then gets a plain string.
  OwnedValue string(cx, JS_ToString(cx, value));
  if (string.is_exception()) return false;
  auto text = js_text::utf8_of(cx, string.get(), js_text::LoneSurrogates::Refuse);
  // No text has two causes: a pending exception is passed on as it is, while a refused surrogate
  // leaves none and needs the refusal thrown.
  if (!text) return JS_HasException(cx) ? false : js_text::throw_string(cx, refusal);
  out = std::move(*text);
  return true;
}

bool write(JSContext* cx, int argc, JSValueConst* argv) {
  ScriptLog& log = engine::Run::of(cx).log();
  if (argc < 1) return js_text::throw_string(cx, "Missing level argument");
  std::string level;
  if (!argument_text(cx, argv[0], "Failed to convert level to string", level)) return false;
  if (argc < 2) return js_text::throw_string(cx, "Missing data argument");
  std::string output;
  if (!argument_text(cx, argv[1], "Failed to convert data to string", output)) return false;
  // Checked after both conversions, since a toString called there may itself write to this log.
  if (log.entries.size() >= kMaxLogEntries) return js_text::throw_string(cx, "Maximum number of log outputs exceeded");
  std::size_t total = level.size() + log.bytes + output.size();
  // A total of exactly 1048576 bytes still passes.
  if (total > kMaxLogBytes) return js_text::throw_string(cx, "Maximum output size exceeded");
  log.bytes = total;
  log.entries.push_back(ScriptLogEntry{std::move(level), std::move(output)});
  return true;
}

JSValue write_log(JSContext* cx, JSValueConst, int argc, JSValueConst* argv) {
  return write(cx, argc, argv) ? JS_UNDEFINED : JS_EXCEPTION;
}

}  // namespace

bool define_log_function(JSContext* cx) {
  OwnedValue global(cx, JS_GetGlobalObject(cx));
  JSValue function = JS_NewCFunction2(cx, write_log, "__kestrin_log__", 2, JS_CFUNC_generic, 0);
  if (JS_IsException(function)) return false;
  // The call takes over the reference to function, even when it fails.
  return JS_DefinePropertyValueStr(cx, global.get(), "__kestrin_log__", function, JS_PROP_C_W_E) >= 0;
}

}  // namespace profile_script
