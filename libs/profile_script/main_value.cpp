#include "profile_script/main_value.hpp"

#include <js/Conversions.h>
#include <js/Promise.h>

#include "profile_script/js_text.hpp"

namespace profile_script {

namespace {

// The reason as the wrapper's catch clause words a thrown value: its
// toString().
std::string reason_text(JSContext* cx, JS::HandleValue reason) {
  JS::RootedString text(cx, JS::ToString(cx, reason));
  if (!text) return js_text::take_exception_text(cx, "a value without a text");
  return js_text::utf8_of(cx, text, js_text::LoneSurrogates::Escape).value_or("a value without a text");
}

}  // namespace

std::optional<std::string> settle_main_value(JSContext* cx, JS::MutableHandleValue value) {
  if (!value.isObject()) return std::nullopt;
  JS::RootedObject promise(cx, &value.toObject());
  if (!JS::IsPromiseObject(promise)) return std::nullopt;
  switch (JS::GetPromiseState(promise)) {
    case JS::PromiseState::Fulfilled:
      value.set(JS::GetPromiseResult(promise));
      return std::nullopt;
    case JS::PromiseState::Rejected: {
      JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
      return "the promise main returned was rejected: " + reason_text(cx, reason);
    }
    case JS::PromiseState::Pending:
      break;
  }
  return std::string("the promise main returned never settled");
}

}  // namespace profile_script
