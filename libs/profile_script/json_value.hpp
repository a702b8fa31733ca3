#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace profile_script {

class JsonValue;
struct JsonMember;

// Object entries with unique keys, always in ascending byte order of the key.
class JsonObject {
 public:
  JsonObject() = default;
  // Sorts the members by key; of equal keys the one given later is kept.
  static JsonObject from_members(std::vector<JsonMember> members);

  // Replaces the value of an existing key, otherwise inserts in key order.
  void insert(std::string key, JsonValue value);
  const JsonValue* find(std::string_view key) const;

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const std::vector<JsonMember>& members() const { return members_; }
  // Hands the members out (still sorted) and leaves the object empty.
  std::vector<JsonMember> take_members() && { return std::move(members_); }

  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  std::vector<JsonMember> members_;
};

using JsonArray = std::vector<JsonValue>;

// The value tree that carries the configuration into a profile script and
// back; engine_value.hpp converts it to and from engine values. Numbers keep
// one form each: non-negative integers unsigned, negative integers signed,
// floats finite (a non-finite float is stored as null).
class JsonValue {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray, JsonObject>;

  JsonValue() : storage_(nullptr) {}
  JsonValue(std::nullptr_t) : storage_(nullptr) {}        // NOLINT
  JsonValue(bool b) : storage_(b) {}                      // NOLINT
  JsonValue(std::uint64_t u) : storage_(u) {}             // NOLINT
  JsonValue(std::int64_t i);                              // NOLINT
  JsonValue(int i) : JsonValue(std::int64_t(i)) {}        // NOLINT
  JsonValue(double f);                                    // NOLINT
  JsonValue(std::string s) : storage_(std::move(s)) {}    // NOLINT
  JsonValue(const char* s) : storage_(std::string(s)) {}  // NOLINT
  JsonValue(JsonArray a) : storage_(std::move(a)) {}      // NOLINT
  JsonValue(JsonObject o) : storage_(std::move(o)) {}     // NOLINT

  const Storage& storage() const { return storage_; }
  Storage take_storage() && { return std::move(storage_); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&storage_);
  }
  bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  bool is_object() const { return std::holds_alternative<JsonObject>(storage_); }

  // The configuration mapping as a tree. Fails on keys without a text form:
  // "key must be a string", "float key must be finite (got NaN or +/-inf)".
  static Result<JsonValue> from_mapping(const yaml::Mapping& mapping);

  // An object tree as a mapping of string keys in the tree's order; any
  // other kind is refused ("invalid type: sequence, expected a YAML mapping").
  Result<yaml::Mapping> into_mapping() &&;

  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.storage_ == b.storage_; }

 private:
  Storage storage_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember& a, const JsonMember& b) = default;
};

// Nesting of arrays and objects beyond this depth is refused by the
// conversions, which recurse once per level.
inline constexpr std::size_t kMaxNestingDepth = 512;

// The text of a mapping key as a JSON object key: strings as they are,
// booleans and numbers as written in JSON; other keys fail with "key must be
// a string" (non-finite floats: "float key must be finite (got NaN or +/-inf)").
Result<std::string> json_key_text(const yaml::YamlValue& key);

}  // namespace profile_script
