#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tristr/tristr.hpp"

namespace yaml {

class YamlValue;
class Mapping;
struct Tagged;

using Sequence = std::vector<YamlValue>;

enum class Kind : std::uint8_t { kNull, kBool, kInt, kUInt, kFloat, kString, kSequence, kMapping, kTagged };

// One YAML value: null, boolean, integer (negative integers are kInt, all
// others kUInt, so one number has one form), float, string, sequence,
// insertion-ordered mapping or tagged value. 32 bytes; strings are TriStr, so
// most keys and short scalars never allocate.
class YamlValue {
 public:
  YamlValue() noexcept : kind_(Kind::kNull) {}
  YamlValue(std::nullptr_t) noexcept : kind_(Kind::kNull) {}  // NOLINT
  template <class T>
  requires std::same_as<T, bool> YamlValue(T b)
  noexcept : kind_(Kind::kBool) {  // NOLINT
    bool_ = b;
  }
  template <std::signed_integral T>
  requires(!std::same_as<T, bool>) YamlValue(T i)
  noexcept {  // NOLINT
    set_integer(std::int64_t(i));
  }
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) YamlValue(T u)
  noexcept : kind_(Kind::kUInt) {  // NOLINT
    uint_ = u;
  }
  YamlValue(double f) noexcept : kind_(Kind::kFloat) { float_ = f; }                                   // NOLINT
  YamlValue(TriStr s) noexcept : kind_(Kind::kString) { new (&string_) TriStr(std::move(s)); }         // NOLINT
  YamlValue(std::string_view s) : YamlValue(TriStr(s)) {}                                              // NOLINT
  YamlValue(const char* s) : YamlValue(TriStr(std::string_view(s))) {}                                 // NOLINT
  YamlValue(const std::string& s) : YamlValue(TriStr(std::string_view(s))) {}                          // NOLINT
  YamlValue(std::string&& s) : YamlValue(TriStr(std::move(s))) {}                                      // NOLINT
  YamlValue(Sequence seq) noexcept : kind_(Kind::kSequence) { new (&seq_) Sequence(std::move(seq)); }  // NOLINT
  YamlValue(Mapping map);                                                                              // NOLINT
  YamlValue(Tagged tagged);                                                                            // NOLINT

  YamlValue(const YamlValue& other);
  YamlValue(YamlValue&& other) noexcept;
  YamlValue& operator=(const YamlValue& other);
  YamlValue& operator=(YamlValue&& other) noexcept;
  ~YamlValue() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_integer() const { return kind_ == Kind::kInt || kind_ == Kind::kUInt; }
  bool is_number() const { return is_integer() || kind_ == Kind::kFloat; }
  bool is_float() const { return kind_ == Kind::kFloat; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_sequence() const { return kind_ == Kind::kSequence; }
  bool is_mapping() const { return kind_ == Kind::kMapping; }
  bool is_tagged() const { return kind_ == Kind::kTagged; }

  // Accessors of the held kind; calling one for another kind is a bug.
  bool as_bool() const { return bool_; }
  double as_float() const { return float_; }
  const TriStr& as_string() const { return string_; }
  std::string_view as_str() const { return string_.view(); }
  const Sequence& as_sequence() const { return seq_; }
  Sequence& as_sequence() { return seq_; }
  const Mapping& as_mapping() const { return *map_; }
  Mapping& as_mapping() { return *map_; }
  const Tagged& as_tagged() const { return *tagged_; }
  Tagged& as_tagged() { return *tagged_; }

  // Checked views: null when the value is of another kind.
  std::optional<std::int64_t> to_i64() const;
  std::optional<std::uint64_t> to_u64() const;
  std::optional<double> to_f64() const;  // any number
  const TriStr* if_string() const { return is_string() ? &string_ : nullptr; }
  const Sequence* if_sequence() const { return is_sequence() ? &seq_ : nullptr; }
  Sequence* if_sequence() { return is_sequence() ? &seq_ : nullptr; }
  const Mapping* if_mapping() const { return is_mapping() ? map_ : nullptr; }
  Mapping* if_mapping() { return is_mapping() ? map_ : nullptr; }

  // Mapping lookup by string key; null unless this is a mapping holding it.
  const YamlValue* get(std::string_view key) const;
  YamlValue* get(std::string_view key);

  // Equality as values: mappings compare as key sets (order ignored), floats
  // by value (NaN equals NaN, so values can be keys).
  friend bool operator==(const YamlValue& a, const YamlValue& b);
  std::size_t hash() const;

 private:
  void set_integer(std::int64_t i) {
    if (i < 0) {
      kind_ = Kind::kInt;
      int_ = i;
    } else {
      kind_ = Kind::kUInt;
      uint_ = std::uint64_t(i);
    }
  }
  void destroy() noexcept;
  void copy_from(const YamlValue& other);
  void move_from(YamlValue&& other) noexcept;

  union {
    bool bool_;
    std::int64_t int_;
    std::uint64_t uint_;
    double float_;
    TriStr string_;
    Sequence seq_;
    Mapping* map_;
    Tagged* tagged_;
  };
  Kind kind_;
};

// Order-sensitive comparison: mappings must hold the same keys in the same
// order. For checks that a value survived a round trip unchanged.
bool identical(const YamlValue& a, const YamlValue& b);

std::string_view kind_name(Kind kind);

struct YamlValueHash {
  std::size_t operator()(const YamlValue& v) const { return v.hash(); }
};

}  // namespace yaml

#include "yaml/mapping.hpp"

namespace yaml {

// A value with a tag of its own (`!name value`); the tag is kept without its
// leading '!'.
struct Tagged {
  std::string tag;
  YamlValue value;
  friend bool operator==(const Tagged& a, const Tagged& b) { return a.tag == b.tag && a.value == b.value; }
};

}  // namespace yaml
