#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quickjs.h>

namespace profile_script::js_text {

// What to do with a UTF-16 surrogate that has no partner.
enum class LoneSurrogates {
  Escape,  // write it as the six characters \uXXXX (upper-case hex)
  Refuse,  // give no text
};

// The engine's text of a value (its toString), held until this goes. Not
// quite UTF-8: a surrogate without a partner is written as the three bytes
// of its code point.
class EngineText {
 public:
  EngineText(JSContext* cx, JSValueConst value);
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;
  ~EngineText();

  // False with the engine's exception pending.
  bool ok() const { return chars_ != nullptr; }
  std::string_view view() const { return {chars_, length_}; }
  // As UTF-8; empty when a lone surrogate is refused.
  std::optional<std::string> utf8(LoneSurrogates lone) const;

 private:
  JSContext* cx_;
  std::size_t length_ = 0;
  const char* chars_;
};

// The text of a string value as UTF-8. Empty when the engine fails (its
// exception is pending) or when a lone surrogate is refused (nothing
// pending).
std::optional<std::string> utf8_of(JSContext* cx, JSValueConst string, LoneSurrogates lone);

// The text of a pending exception as the engine words it, e.g.
// "ReferenceError: main is not defined"; a syntax error also names its line,
// counted after the first `lines_before` lines of the evaluated text. Clears
// the exception; `fallback` when nothing is pending.
std::string take_exception_text(JSContext* cx, int lines_before, std::string_view fallback);

// Drops a pending exception, if any.
void clear_exception(JSContext* cx);

// Each leaves an exception pending and returns false for callers to pass
// on: a TypeError, an Error, or the text itself as a thrown string value.
bool throw_type_error(JSContext* cx, const char* message);
bool throw_error(JSContext* cx, const char* message);
bool throw_string(JSContext* cx, const char* text);

}  // namespace profile_script::js_text
