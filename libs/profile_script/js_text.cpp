#include "profile_script/js_text.hpp"

#include <fmt/format.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/friend/ErrorMessages.h>

namespace profile_script::js_text {

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void append_latin1(std::string& out, const JS::Latin1Char* chars, std::size_t length) {
  out.reserve(out.size() + length);
  for (std::size_t i = 0; i < length; ++i) append_code_point(out, chars[i]);
}

bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool append_two_byte(std::string& out, const char16_t* chars, std::size_t length, LoneSurrogates lone) {
  out.reserve(out.size() + length);
  for (std::size_t i = 0; i < length; ++i) {
    char16_t c = chars[i];
    if (is_high(c) && i + 1 < length && is_low(chars[i + 1])) {
      append_code_point(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(chars[i + 1]) - 0xDC00));
      ++i;
      continue;
    }
    if (is_high(c) || is_low(c)) {
      if (lone == LoneSurrogates::Refuse) return false;
      fmt::format_to(std::back_inserter(out), "\\u{:04X}", unsigned(c));
      continue;
    }
    append_code_point(out, c);
  }
  return true;
}

const JSErrorFormatString kTypeError = {"TypeError", "{0}", 1, JSEXN_TYPEERR};

const JSErrorFormatString* type_error_format(void*, unsigned) { return &kTypeError; }

}  // namespace

std::optional<std::string> utf8_of(JSContext* cx, JSString* string, LoneSurrogates lone) {
  JSLinearString* linear = JS_EnsureLinearString(cx, string);
  if (linear == nullptr) return std::nullopt;
  JS::AutoCheckCannotGC nogc;
  std::size_t length = JS::GetLinearStringLength(linear);
  std::string out;
  if (JS::LinearStringHasLatin1Chars(linear)) {
    append_latin1(out, JS::GetLatin1LinearStringChars(nogc, linear), length);
    return out;
  }
  if (!append_two_byte(out, JS::GetTwoByteLinearStringChars(nogc, linear), length, lone)) return std::nullopt;
  return out;
}

JSString* new_string(JSContext* cx, std::string_view utf8) {
  // Most configuration text is ASCII, which the engine keeps one byte wide.
  if (is_ascii(utf8)) return JS_NewStringCopyN(cx, utf8.data(), utf8.size());
  return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size()));
}

JSString* new_key_string(JSContext* cx, std::string_view utf8) {
  // An ASCII key is looked up among the atoms at once, without a string of
  // its own first; the engine atomizes other keys when they become ids.
  if (is_ascii(utf8)) return JS_AtomizeStringN(cx, utf8.data(), utf8.size());
  return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size()));
}

std::string take_exception_text(JSContext* cx, std::string_view fallback) {
  if (!JS_IsExceptionPending(cx)) return std::string(fallback);
  JS::ExceptionStack exception(cx);
  if (!JS::StealPendingExceptionStack(cx, &exception)) return std::string(fallback);
  JS::ErrorReportBuilder report(cx);
  if (!report.init(cx, exception, JS::ErrorReportBuilder::WithSideEffects)) {
    JS_ClearPendingException(cx);
    return std::string(fallback);
  }
  std::string text = report.toStringResult().c_str();
  const JSErrorReport* details = report.report();
  if (details != nullptr && details->exnType == JSEXN_SYNTAXERR && details->lineno > 0) {
    text += fmt::format(" (line {})", details->lineno);
  }
  JS_ClearPendingException(cx);
  return text;
}

bool throw_type_error(JSContext* cx, const char* message) {
  JS_ReportErrorNumberUTF8(cx, type_error_format, nullptr, 0, message);
  return false;
}

bool throw_string(JSContext* cx, const char* text) {
  JSString* string = JS_NewStringCopyZ(cx, text);
  if (string == nullptr) return false;
  JS::RootedValue value(cx, JS::StringValue(string));
  JS_SetPendingException(cx, value);
  return false;
}

}  // namespace profile_script::js_text
