/*
 * Replaces a fulfilled promise by its result and words the other outcomes as error text. It reads
 * the state once and runs no jobs itself, so the queue must be drained before, or an async main
 * may still count as pending.
 */
#include "profile_script/main_value.hpp"

#include "profile_script/js_text.hpp"

namespace profile_script {

namespace {

// The reason as the wrapper's catch clause words a thrown value: its
// toString().
std::string reason_text(JSContext* cx, JSValueConst reason) {
  auto text = js_text::utf8_of(cx, reason, js_text::LoneSurrogates::Escape);
  // The reason's own toString may throw; the text of that exception is then used.
  if (!text) return js_text::take_exception_text(cx, 0, "a value without a text");
  return std::move(*text);
}

}  // namespace

std::optional<std::string> settle_main_value(JSContext* cx, engine::OwnedValue& value) {
  if (!JS_IsObject(value.get())) return std::nullopt;
  switch (JS_PromiseState(cx, value.get())) {
    case JS_PROMISE_FULFILLED:
      // The result is fetched with a reference of its own before reset frees the promise.
      value.reset(JS_PromiseResult(cx, value.get()));
      return std::nullopt;
    case JS_PROMISE_REJECTED: {
      engine::OwnedValue reason(cx, JS_PromiseResult(cx, value.get()));
      return "the promise main returned was rejected: " + reason_text(cx, reason.get());
    }
    case JS_PROMISE_PENDING:
      return std::string("the promise main returned never settled");
  }
  // Not a promise.
  return std::nullopt;
}

}  // namespace profile_script
