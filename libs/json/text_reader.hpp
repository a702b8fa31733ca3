#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace json {

// Strict pull reader over JSON text (RFC 8259, UTF-8 checked). Typed readers
// walk it value by value; every failure is a DecodeFailure whose message ends
// with " at line L column C", C being the bytes read on that line when the
// reading stopped.
//
// Protocol: peek() tells the kind of the next value; exactly one of the
// read_*, begin_*, skip or capture calls then consumes it. Inside an object
// next_key() yields each key (false after the closing brace); inside an array
// next_element() tells whether another element follows.
// Text that is still arriving while a reader works through it.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // The text so far once it is longer than `have` bytes; once the text has
  // ended, all of it, no longer than `have`. Every text it gave stays valid
  // and unchanged while the source lives.
  virtual std::string_view more(std::size_t have) = 0;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}
  // Reads the text as it arrives: where it would reach the end of what is
  // there, it waits for more. Values, failures and their positions are those
  // of the whole text read at once.
  explicit TextReader(TextSource& source) : text_(source.more(0)), source_(&source) {}

  Token peek();
  void read_null();
  bool read_bool();
  Number read_number();
  // Valid until the next call on this reader.
  std::string_view read_string();

  void begin_object();
  bool next_key(std::string_view& key);
  void begin_array();
  bool next_element();

  void skip();
  JsonValue capture();
  // Skips the next value and gives its text as it stands (valid while the
  // reader's text is).
  std::string_view raw_value();
  // The same by brackets and quotes alone: what lies between them goes
  // unchecked, so a large value nobody reads is passed over 64 bytes a step.
  // Unbalanced or mismatched brackets and a missing end still fail.
  std::string_view skip_unchecked();

  // Describes the pending value for an invalid-type failure; scalars are
  // consumed first, as the position of such failures is after the value.
  std::string unexpected();

  [[noreturn]] void fail(std::string_view message) const;
  // A failure about the key just read (a repeated field), placed right after it.
  [[noreturn]] void fail_at_key(std::string_view message) const;
  // An array read as a record holds more values than the record has fields.
  [[noreturn]] void fail_surplus_elements() const;
  // Only white space may follow the value.
  void finish();

 private:
  [[noreturn]] void fail_at(std::size_t index, std::string_view message) const;
  [[noreturn]] void fail_peek(std::string_view message) const;
  void skip_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
      ++pos_;
    }
    if (__builtin_expect(source_ != nullptr, 0)) skip_arriving_ws();
  }
  [[gnu::cold, gnu::noinline]] void skip_arriving_ws();
  bool at_end() { return __builtin_expect(pos_ >= text_.size(), 0) && !refill(); }
  // Waits for text past pos_ from the source; false at its end.
  bool refill() { return have(1); }
  // Whether n bytes from pos_ are there, waiting for them from the source.
  bool have(std::size_t n) { return __builtin_expect(pos_ + n <= text_.size(), 1) || more_from_source(n); }
  [[gnu::cold, gnu::noinline]] bool more_from_source(std::size_t n);
  char cur() const { return text_[pos_]; }
  void expect_literal(std::string_view rest);
  void enter();
  std::string_view parse_string();
  void parse_escape(std::string& out);
  void check_utf8(std::size_t begin, std::size_t end) const;
  Number parse_number();
  void skip_value(int depth);
  JsonValue capture_value();

  std::string_view text_;
  TextSource* source_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t key_end_ = 0;
  int depth_ = 0;
  bool first_ = false;
  std::string scratch_;
};

}  // namespace json
