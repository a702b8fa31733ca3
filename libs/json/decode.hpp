#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "json/codec.hpp"
#include "json/failure.hpp"
#include "json/text_reader.hpp"
#include "json/value_reader.hpp"

namespace json {

// One value and nothing but white space after it, from a reader at the
// start of its text.
template <class T>
Result<T> read_whole(TextReader& src) {
  try {
    T out{};
    Codec<T>::read(src, out);
    src.finish();
    return out;
  } catch (const DecodeFailure& failure) {
    return Error(failure.what());
  }
}

// One value from a whole text: one JSON value followed by nothing but white
// space. Failures read "invalid type: integer `1`, expected a boolean at line
// 1 column 9" and the like.
template <class T>
Result<T> from_text(std::string_view text) {
  TextReader src(text);
  return read_whole<T>(src);
}

// The same over text still arriving, read as it comes.
template <class T>
Result<T> from_source(TextSource& source) {
  TextReader src(source);
  return read_whole<T>(src);
}

// One value from a value already parsed (command arguments). Failures carry
// no position; objects are visited in `order` (Sorted for settings patches).
template <class T>
Result<T> from_value(const JsonValue& value, KeyOrder order = KeyOrder::Sorted) {
  try {
    ValueReader src(value, order);
    T out{};
    Codec<T>::read(src, out);
    return out;
  } catch (const DecodeFailure& failure) {
    return Error(failure.what());
  }
}

// The compact JSON text of a value.
template <class T>
std::string to_text(const T& value) {
  std::string out;
  Writer w(out);
  Codec<T>::write(w, value);
  return out;
}

// Parses a whole text into a JsonValue with the same strictness.
Result<JsonValue> parse(std::string_view text);

// The value written by T's codec, as a JsonValue.
template <class T>
JsonValue to_value(const T& value) {
  return parse(to_text(value)).value();
}

}  // namespace json
