/*
 * Moves text and exceptions between QuickJS and C++ strings. EngineText holds the engine's bytes,
 * and utf8_of copies them out, escaping or refusing lone surrogates as the caller chooses.
 * take_exception_text builds on it to turn a pending exception into a message, while the throw
 * functions go the other way.
 */
#include "profile_script/js_text.hpp"

#include <fmt/format.h>

#include "profile_script/owned_value.hpp"

namespace profile_script::js_text {

namespace {

using engine::OwnedValue;

// The engine writes a surrogate without a partner as the three bytes of its
// code point (ED A0 80 to ED BF BF), which is no UTF-8; a pair becomes the
// four bytes of the character it stands for.
bool is_lone_surrogate(std::string_view text, std::size_t i) {
  // Characters up to U+D7FF that start with ED have a second byte below A0 (ED 9F BF), so they
  // don't match.
  return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
         static_cast<unsigned char>(text[i + 1]) >= 0xA0;
}

std::optional<std::string> with_lone_surrogates(std::string_view text, LoneSurrogates lone) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_lone_surrogate(text, i)) continue;
    if (lone == LoneSurrogates::Refuse) return std::nullopt;
    unsigned unit = 0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                    (static_cast<unsigned char>(text[i + 2]) & 0x3F);
    out.append(text, start, i - start);
    fmt::format_to(std::back_inserter(out), "\\u{:04X}", unit);
    // The loop's own ++i passes the third byte.
    i += 2;
    start = i + 1;
  }
  out.append(text, start);
  return out;
}

bool has_lone_surrogate(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_lone_surrogate(text, i)) return true;
  }
  return false;
}

}  // namespace

// length_ is declared before chars_, so its zero is set before the call fills it in; the other
// order would wipe the length.
EngineText::EngineText(JSContext* cx, JSValueConst value) : cx_(cx), chars_(JS_ToCStringLen2(cx, &length_, value, 0)) {}

EngineText::~EngineText() {
  if (chars_ != nullptr) JS_FreeCString(cx_, chars_);
}

std::optional<std::string> EngineText::utf8(LoneSurrogates lone) const {
  if (!has_lone_surrogate(view())) return std::string(view());
  return with_lone_surrogates(view(), lone);
}

std::optional<std::string> utf8_of(JSContext* cx, JSValueConst string, LoneSurrogates lone) {
  EngineText text(cx, string);
  if (!text.ok()) return std::nullopt;
  return text.utf8(lone);
}

std::string take_exception_text(JSContext* cx, int lines_before, std::string_view fallback) {
  if (!JS_HasException(cx)) return std::string(fallback);
  OwnedValue exception(cx, JS_GetException(cx));
  std::optional<std::string> text = utf8_of(cx, exception.get(), LoneSurrogates::Escape);
  // The conversion can run a toString of the script's and throw again; that second exception is
  // dropped too.
  if (!text) {
    clear_exception(cx);
    return std::string(fallback);
  }
  // Only the parser's errors carry the line they were found on.
  if (JS_IsError(cx, exception.get())) {
    OwnedValue line(cx, JS_GetPropertyStr(cx, exception.get(), "lineNumber"));
    if (JS_VALUE_GET_TAG(line.get()) == JS_TAG_INT && JS_VALUE_GET_INT(line.get()) > lines_before) {
      *text += fmt::format(" (line {})", JS_VALUE_GET_INT(line.get()) - lines_before);
    }
  }
  // Reading lineNumber may itself have thrown.
  clear_exception(cx);
  return *text;
}

void clear_exception(JSContext* cx) { JS_FreeValue(cx, JS_GetException(cx)); }

bool throw_type_error(JSContext* cx, const char* message) {
  // The message goes in as an argument, so a percent sign in it is not read as a format.
  JS_ThrowTypeError(cx, "%s", message);
  return false;
}

bool throw_error(JSContext* cx, const char* message) {
  JSValue error = JS_NewError(cx);
  if (JS_IsException(error)) return false;
  JS_DefinePropertyValueStr(cx, error, "message", JS_NewString(cx, message), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  // JS_Throw takes over the reference, so error is not freed here.
  JS_Throw(cx, error);
  return false;
}

bool throw_string(JSContext* cx, const char* text) {
  JSValue string = JS_NewString(cx, text);
  if (JS_IsException(string)) return false;
  JS_Throw(cx, string);
  return false;
}

}  // namespace profile_script::js_text
