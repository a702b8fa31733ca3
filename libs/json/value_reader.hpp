#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace json {

// The reader protocol of TextReader over a value already parsed. Failures
// carry no position. Object members are visited in the order asked for:
// Sorted visits them in ascending byte order of their keys, the order in
// which a settings patch is read.
class ValueReader {
 public:
  explicit ValueReader(const JsonValue& root, KeyOrder order = KeyOrder::Sorted) : pending_(&root), order_(order) {}

  Token peek();
  void read_null() { pending_ = nullptr; }
  bool read_bool();
  Number read_number();
  std::string_view read_string();

  void begin_object();
  bool next_key(std::string_view& key);
  void begin_array();
  bool next_element();

  void skip() { pending_ = nullptr; }
  JsonValue capture();
  // The value itself, without a copy; valid while the root lives.
  const JsonValue& capture_ref() { return take(); }
  std::string unexpected();

  [[noreturn]] void fail(std::string_view message) const;
  [[noreturn]] void fail_at_key(std::string_view message) const { fail(message); }
  [[noreturn]] void fail_surplus_elements() const;
  void finish() {}

 private:
  struct Frame {
    const JsonArray* array = nullptr;
    std::vector<const boost::json::key_value_pair*> members;
    std::size_t next = 0;
  };

  const JsonValue& take();

  const JsonValue* pending_;
  KeyOrder order_;
  std::vector<Frame> frames_;
};

}  // namespace json
