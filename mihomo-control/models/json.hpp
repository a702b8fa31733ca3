#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "json/decode.hpp"
#include "json/writer.hpp"
#include "record/codecs.hpp"
#include "record/enum.hpp"

namespace mihomo {

// Reads a record or enumeration of the core API from a whole reply body: one
// JSON value followed by nothing but white space.
template <class T>
Result<T> deserialize_json(std::string_view text) {
  return json::from_text<T>(text);
}
// The same from a body still arriving, decoded as it comes.
template <class T>
Result<T> deserialize_json(json::TextSource& body) {
  return json::from_source<T>(body);
}

// The compact JSON text of the front end's form.
template <class T>
std::string serialize_json(const T& value) {
  return json::to_text(value);
}

// The reply text of a core-control command: the record's front-end form.
template <class T>
std::string reply_json_text(const T& record) {
  std::string out;
  out.reserve(128);
  json::Writer writer(out);
  json::write_value(writer, record);
  return out;
}

}  // namespace mihomo
