#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tristr/tristr.hpp"

namespace yaml {

class YamlValue;
struct Tagged;

using Sequence = std::vector<YamlValue>;

}  // namespace yaml

#include "yaml/mapping.hpp"

namespace yaml {

enum class Kind : std::uint8_t { kNull, kBool, kInt, kUInt, kFloat, kString, kSequence, kMapping, kTagged };

class TextArena;
namespace detail {
class SourceSlices;
}

// One YAML value: null, boolean, integer (negative integers are kInt, all
// others kUInt, so one number has one form), float, string, sequence,
// insertion-ordered mapping or tagged value. 16 bytes: strings up to 14 bytes
// live inside the value; longer ones in a reference-counted chunk of text
// that a document reader fills with many strings (see TextArena), or that a
// string made elsewhere has to itself, or in the text of the document they
// were read from (see SourceText). Copies share the chunk or the text.
class YamlValue {
 public:
  static constexpr std::size_t kInlineText = 14;

  YamlValue() noexcept : kind_(Kind::kNull) {}
  YamlValue(std::nullptr_t) noexcept : kind_(Kind::kNull) {}  // NOLINT
  template <class T>
  requires std::same_as<T, bool> YamlValue(T b)
  noexcept : kind_(Kind::kBool) {  // NOLINT
    store(b);
  }
  template <std::signed_integral T>
  requires(!std::same_as<T, bool>) YamlValue(T i)
  noexcept {  // NOLINT
    set_integer(std::int64_t(i));
  }
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) YamlValue(T u)
  noexcept : kind_(Kind::kUInt) {  // NOLINT
    store(std::uint64_t(u));
  }
  YamlValue(double f) noexcept : kind_(Kind::kFloat) { store(f); }     // NOLINT
  YamlValue(std::string_view s) { set_text(s); }                       // NOLINT
  YamlValue(const TriStr& s) : YamlValue(s.view()) {}                  // NOLINT
  YamlValue(const char* s) : YamlValue(std::string_view(s)) {}         // NOLINT
  YamlValue(const std::string& s) : YamlValue(std::string_view(s)) {}  // NOLINT
  YamlValue(Sequence seq);                                             // NOLINT
  YamlValue(Mapping map);                                              // NOLINT
  YamlValue(Tagged tagged);                                            // NOLINT

  YamlValue(const YamlValue& other);
  YamlValue(YamlValue&& other) noexcept : kind_(Kind::kNull) { take(other); }
  YamlValue& operator=(const YamlValue& other);
  YamlValue& operator=(YamlValue&& other) noexcept;
  ~YamlValue() {
    if (kind_ >= Kind::kString) destroy();  // the kinds from kString on may own memory
  }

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
  bool as_bool() const { return load<bool>(); }
  double as_float() const { return load<double>(); }
  TriStr as_string() const { return TriStr(as_str()); }
  std::string_view as_str() const {
    if (text_form_ & kInlineFlag) return {reinterpret_cast<const char*>(raw_), std::size_t(text_form_ & 0x7F)};
    if (text_form_ & kSourceFlag) return {load<const char*>() + load<std::uint32_t>(8), load<std::uint16_t>(12)};
    return {load<const char*>(), load<std::uint32_t>(8)};
  }
  const Sequence& as_sequence() const { return *load<Sequence*>(); }
  Sequence& as_sequence() { return *load<Sequence*>(); }
  const Mapping& as_mapping() const { return *std::launder(reinterpret_cast<const Mapping*>(raw_)); }
  Mapping& as_mapping() { return *std::launder(reinterpret_cast<Mapping*>(raw_)); }
  const Tagged& as_tagged() const { return *load<Tagged*>(); }
  Tagged& as_tagged() { return *load<Tagged*>(); }

  // Checked views: null when the value is of another kind.
  std::optional<std::int64_t> to_i64() const;
  std::optional<std::uint64_t> to_u64() const;
  std::optional<double> to_f64() const;  // any number
  std::optional<std::string_view> if_string() const {
    return is_string() ? std::optional<std::string_view>(as_str()) : std::nullopt;
  }
  const Sequence* if_sequence() const { return is_sequence() ? load<Sequence*>() : nullptr; }
  Sequence* if_sequence() { return is_sequence() ? load<Sequence*>() : nullptr; }
  const Mapping* if_mapping() const { return is_mapping() ? &as_mapping() : nullptr; }
  Mapping* if_mapping() { return is_mapping() ? &as_mapping() : nullptr; }

  // Mapping lookup by string key; null unless this is a mapping holding it.
  const YamlValue* get(std::string_view key) const;
  YamlValue* get(std::string_view key);

  // Equality as values: mappings compare as key sets (order ignored), floats
  // by value (NaN equals NaN, so values can be keys).
  friend bool operator==(const YamlValue& a, const YamlValue& b);
  std::size_t hash() const;

 private:
  friend class TextArena;
  friend class detail::SourceSlices;
  static constexpr std::uint8_t kInlineFlag = 0x80;
  static constexpr std::uint8_t kSourceFlag = 0x40;

  // A string held in a text chunk whose holder count the caller already
  // raised for this value; `offset` leads from the chunk's start to the text.
  static YamlValue chunk_text(const char* text, std::uint32_t size, std::uint16_t offset) noexcept;
  // A string at `offset` in a source text (from its first byte `source`)
  // whose holder count the caller already raised for this value.
  static YamlValue source_slice(const char* source, std::uint32_t offset, std::uint16_t size) noexcept;

  template <class T>
  T load(std::size_t at = 0) const {
    T out;
    std::memcpy(&out, raw_ + at, sizeof out);
    return out;
  }
  template <class T>
  void store(T v, std::size_t at = 0) {
    std::memcpy(raw_ + at, &v, sizeof v);
  }
  void set_integer(std::int64_t i) {
    if (i < 0) {
      kind_ = Kind::kInt;
      store(i);
    } else {
      kind_ = Kind::kUInt;
      store(std::uint64_t(i));
    }
  }
  void set_text(std::string_view s);
  // The text chunk's holder count of a string that is not inline: a source
  // is a chunk whose text starts at its first byte.
  std::uint16_t chunk_offset() const;
  // Moves other's content here (this holds nothing) and leaves other null.
  void take(YamlValue& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    text_form_ = other.text_form_;
    kind_ = other.kind_;
    other.kind_ = Kind::kNull;
  }
  void destroy() noexcept;

  // Numbers, pointers and the Mapping in the first 8 bytes. A string in a
  // chunk: its text pointer, 32-bit size and 16-bit chunk offset; in a
  // source: the source's first byte, 32-bit offset and 16-bit size; an
  // inline one: its bytes.
  alignas(8) unsigned char raw_[14] = {};
  std::uint8_t text_form_ = 0;  // kInlineFlag | size for inline text, kSourceFlag in a source
  Kind kind_;
};

static_assert(sizeof(YamlValue) == 16);
static_assert(sizeof(Mapping) == sizeof(void*));

class Mapping::Entry {
 public:
  Entry(YamlValue key, YamlValue value) : value(std::move(value)), key_(std::move(key)) {}
  const YamlValue& key() const { return key_; }
  YamlValue value;

 private:
  friend class Mapping;
  YamlValue key_;
};

inline Mapping::Entry* Mapping::entries() const {
  return block_ == nullptr ? nullptr : std::launder(reinterpret_cast<Entry*>(block_ + 1));
}
inline Mapping::Entry* Mapping::begin() { return entries(); }
inline Mapping::Entry* Mapping::end() { return entries() + size(); }
inline const Mapping::Entry* Mapping::begin() const { return entries(); }
inline const Mapping::Entry* Mapping::end() const { return entries() + size(); }
inline Mapping::Entry& Mapping::at(std::size_t index) { return entries()[index]; }
inline const Mapping::Entry& Mapping::at(std::size_t index) const { return entries()[index]; }
template <TextKey S>
std::optional<YamlValue> Mapping::remove(const S& key) {
  return remove_at_index(index_of_text(std::string_view(key)), false);
}
template <TextKey S>
std::optional<YamlValue> Mapping::shift_remove(const S& key) {
  return remove_at_index(index_of_text(std::string_view(key)), true);
}

// Order-sensitive comparison: mappings must hold the same keys in the same
// order. For checks that a value survived a round trip unchanged.
bool identical(const YamlValue& a, const YamlValue& b);

std::string_view kind_name(Kind kind);

struct YamlValueHash {
  std::size_t operator()(const YamlValue& v) const { return v.hash(); }
};

// A value with a tag of its own (`!name value`); the tag is kept without its
// leading '!'.
struct Tagged {
  std::string tag;
  YamlValue value;
  friend bool operator==(const Tagged& a, const Tagged& b) { return a.tag == b.tag && a.value == b.value; }
};

}  // namespace yaml
