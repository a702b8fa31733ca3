#pragma once

#include <utility>

#include <quickjs.h>

namespace profile_script::engine {

// An engine value this holder owns and frees: the engine counts references,
// and a value left unfreed keeps its objects past the run's end.
class OwnedValue {
 public:
  OwnedValue(JSContext* cx, JSValue value) : cx_(cx), value_(value) {}
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  OwnedValue(OwnedValue&& other) noexcept : cx_(other.cx_), value_(std::exchange(other.value_, JS_UNDEFINED)) {}
  OwnedValue& operator=(OwnedValue&& other) noexcept {
    std::swap(value_, other.value_);
    std::swap(cx_, other.cx_);
    return *this;
  }
  ~OwnedValue() { JS_FreeValue(cx_, value_); }

  JSValueConst get() const { return value_; }
  bool is_exception() const { return JS_IsException(value_); }
  // Hands the reference to the caller, who then frees it or gives it away.
  JSValue release() { return std::exchange(value_, JS_UNDEFINED); }
  void reset(JSValue value) { JS_FreeValue(cx_, std::exchange(value_, value)); }

 private:
  JSContext* cx_;
  JSValue value_;
};

}  // namespace profile_script::engine
