#include "profile_script/log_function.hpp"

#include <jsfriendapi.h>
#include <js/Conversions.h>

#include "profile_script/js_text.hpp"

namespace profile_script {

namespace {

// A written argument as UTF-8 text: the engine's toString, refusing text
// that is not valid UTF-16. False with the exception (a thrown string, or
// what toString threw) pending.
bool argument_text(JSContext* cx, JS::HandleValue value, const char* refusal, std::string& out) {
  JS::RootedString string(cx, JS::ToString(cx, value));
  if (!string) return false;
  auto text = js_text::utf8_of(cx, string, js_text::LoneSurrogates::Refuse);
  if (!text) return JS_IsExceptionPending(cx) ? false : js_text::throw_string(cx, refusal);
  out = std::move(*text);
  return true;
}

bool write_log(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto& log = *static_cast<ScriptLog*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
  if (args.length() < 1) return js_text::throw_string(cx, "Missing level argument");
  std::string level;
  if (!argument_text(cx, args[0], "Failed to convert level to string", level)) return false;
  if (args.length() < 2) return js_text::throw_string(cx, "Missing data argument");
  std::string output;
  if (!argument_text(cx, args[1], "Failed to convert data to string", output)) return false;
  if (log.entries.size() >= kMaxLogEntries) return js_text::throw_string(cx, "Maximum number of log outputs exceeded");
  std::size_t total = level.size() + log.bytes + output.size();
  if (total > kMaxLogBytes) return js_text::throw_string(cx, "Maximum output size exceeded");
  log.bytes = total;
  log.entries.push_back(ScriptLogEntry{std::move(level), std::move(output)});
  args.rval().setUndefined();
  return true;
}

}  // namespace

bool define_log_function(JSContext* cx, JS::HandleObject global, ScriptLog& log) {
  JSFunction* function = js::DefineFunctionWithReserved(cx, global, "__kestrin_log__", write_log, 2, 0);
  if (function == nullptr) return false;
  js::SetFunctionNativeReserved(JS_GetFunctionObject(function), 0, JS::PrivateValue(&log));
  return true;
}

}  // namespace profile_script
