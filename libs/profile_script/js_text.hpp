#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <jsapi.h>

namespace profile_script::js_text {

// What to do with a UTF-16 surrogate that has no partner.
enum class LoneSurrogates {
  Escape,  // write it as the six characters \uXXXX (upper-case hex)
  Refuse,  // give no text
};

// The string's text as UTF-8. Empty when the engine fails (its exception is
// pending) or when a lone surrogate is refused (nothing pending).
std::optional<std::string> utf8_of(JSContext* cx, JSString* string, LoneSurrogates lone);

// A new engine string holding the UTF-8 text; null with an exception pending.
JSString* new_string(JSContext* cx, std::string_view utf8);

// A string for a property key of the UTF-8 text; null with an exception
// pending.
JSString* new_key_string(JSContext* cx, std::string_view utf8);

// The text of a pending (or just taken) exception as the engine words it,
// e.g. "ReferenceError: main is not defined"; a syntax error also names its
// line. Clears the exception; `fallback` when nothing is pending (the run was
// stopped from outside).
std::string take_exception_text(JSContext* cx, std::string_view fallback);

// Leaves a TypeError with the message pending; returns false for callers to
// pass on.
bool throw_type_error(JSContext* cx, const char* message);

// Leaves the text as a thrown string value pending; returns false.
bool throw_string(JSContext* cx, const char* text);

}  // namespace profile_script::js_text
