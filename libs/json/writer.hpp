#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace json {

// Compact JSON output (no white space) with the byte-exact escaping digests
// depend on: quote, backslash and the short escapes \b \f \n \r \t, other
// control characters as \u00xx in lower-case hex, everything else as is.
// Commas and colons are placed by the writer.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void key(std::string_view k);
  // A key already in its written form, quotes and colon included
  // (`"name":`), as a record's field table keeps it.
  void written_key(std::string_view text);
  // A key and its value already in written form (`"kind":"node"`).
  void written_member(std::string_view text);
  // written_key(key) then string(s), in one step.
  void member_string(std::string_view key, std::string_view s);
  // An object opened with its first member already in written form
  // (`{"kind":"node"`).
  void begin_object_with(std::string_view text);
  void begin_array();
  void end_array();

  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  // Non-finite numbers have no JSON form and are written as null.
  void f64(double v);
  void string(std::string_view s);
  void value(const JsonValue& v, KeyOrder order = KeyOrder::AsStored);

 private:
  void separate();
  // Writes `prefix` (a key in written form, or nothing) and s quoted, with
  // the comma, when both are short and s needs no escape.
  bool short_plain(std::string_view prefix, std::string_view s);
  void quoted(std::string_view s);

  std::string& out_;
  bool need_comma_ = false;
};

// The text as a JSON string literal.
std::string string_literal(std::string_view text);

// A key's written form, for Writer::written_key.
std::string written_key_text(std::string_view k);

// The compact text of a value; Sorted writes every object's keys in
// ascending byte order (the form digests are taken over).
std::string to_text(const JsonValue& v, KeyOrder order = KeyOrder::AsStored);

}  // namespace json
