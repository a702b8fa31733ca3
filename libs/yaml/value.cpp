/*
 * Builds, copies, compares, hashes and frees the 16-byte values. The kind, and for strings the
 * form flags, decide how the 14 raw bytes are read, so both must be set to match what was stored.
 * Strings outside the value share counted text, while sequences and tagged values own a heap
 * object each. Equality and hashing follow the same rules, since values serve as mapping keys.
 */
#include "yaml/value.hpp"

#include "yaml/text_arena.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace yaml {

namespace {

// The result depends on the order of the arguments, so the same items in another order normally
// give another hash.
std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Must agree with float_equal: NaNs of any bit pattern count as equal there, so they share one
// hash here.
std::size_t float_hash(double f) {
  if (std::isnan(f)) return 0x7FF8000000000000ull;
  if (f == 0.0) f = 0.0;  // -0.0 equals 0.0
  return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(f));
}

bool float_equal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

// The vector is larger than the raw bytes, so only a pointer to it is stored. If the allocation
// throws, the destructor does not run on the unfinished value.
YamlValue::YamlValue(Sequence seq) : kind_(Kind::kSequence) { store(new Sequence(std::move(seq))); }

// A Mapping is a single pointer in size, so it is built in place and must be destroyed in place,
// not deleted.
YamlValue::YamlValue(Mapping map) : kind_(Kind::kMapping) { new (raw_) Mapping(std::move(map)); }

YamlValue::YamlValue(Tagged tagged) : kind_(Kind::kTagged) { store(new Tagged(std::move(tagged))); }

// Pointer, size and offset fill bytes 0-7, 8-11 and 12-13. text_form_ stays 0, which as_str reads
// as a pointer straight to the text.
YamlValue YamlValue::chunk_text(const char* text, std::uint32_t size, std::uint16_t offset) noexcept {
  YamlValue out;
  out.store(text);
  out.store(size, 8);
  out.store(offset, 12);
  out.kind_ = Kind::kString;
  return out;
}

// The widths are swapped against chunk_text: the offset gets 32 bits and the size 16, so a slice
// holds at most 65535 bytes. The pointer is the source's first byte, not the slice's.
YamlValue YamlValue::source_slice(const char* source, std::uint32_t offset, std::uint16_t size) noexcept {
  YamlValue out;
  out.store(source);
  out.store(offset, 8);
  out.store(size, 12);
  out.text_form_ = kSourceFlag;
  out.kind_ = Kind::kString;
  return out;
}

// For a source slice bytes 12-13 hold the size, but its pointer is the first text byte, so the
// count is always one header back. Not for inline strings, whose own text fills these bytes.
std::uint16_t YamlValue::chunk_offset() const {
  return (text_form_ & kSourceFlag) ? detail::TextChunk::kFirstText : load<std::uint16_t>(12);
}

void YamlValue::set_text(std::string_view s) {
  kind_ = Kind::kString;
  if (s.size() <= kInlineText) {
    std::memcpy(raw_, s.data(), s.size());
    // The size shares a byte with the flag: "abc" gives 0x80 | 3 = 0x83, and as_str masks the 3
    // back out.
    text_form_ = std::uint8_t(kInlineFlag | s.size());
    return;
  }
  if (s.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("YAML string too long");
  constexpr std::uint16_t kOffset = detail::TextChunk::kFirstText;
  // The chunk's initial hold becomes this value's own, so no acquire follows.
  char* text = detail::TextChunk::make(s.size()) + kOffset;
  std::memcpy(text, s.data(), s.size());
  store<const char*>(text);
  store(std::uint32_t(s.size()), 8);
  store(kOffset, 12);
}

YamlValue::YamlValue(const YamlValue& other) : text_form_(other.text_form_), kind_(other.kind_) {
  switch (other.kind_) {
    case Kind::kString:
      std::memcpy(raw_, other.raw_, sizeof raw_);
      // The raw bytes were copied with the pointer in them, so this copy needs a hold of its own;
      // inline text has no count.
      if (!(text_form_ & kInlineFlag)) detail::TextChunk::acquire(load<const char*>(), chunk_offset());
      return;
    case Kind::kSequence:
      store(new Sequence(other.as_sequence()));
      return;
    case Kind::kMapping:
      new (raw_) Mapping(other.as_mapping());
      return;
    case Kind::kTagged:
      store(new Tagged(other.as_tagged()));
      return;
    default:
      std::memcpy(raw_, other.raw_, sizeof raw_);
      return;
  }
}

YamlValue& YamlValue::operator=(const YamlValue& other) {
  if (this == &other) return *this;
  // Copying before touching this value leaves it unchanged if the copy throws, and works when
  // other is nested inside it.
  YamlValue copy(other);
  return *this = std::move(copy);
}

YamlValue& YamlValue::operator=(YamlValue&& other) noexcept {
  if (this == &other) return *this;
  // Destroying first could free other when it lives inside this value.
  YamlValue old;
  // The old content is freed when old goes out of scope, after other has been emptied. In v =
  // std::move(v.as_sequence()[0]) the vector therefore outlives the move.
  old.take(*this);
  take(other);
  return *this;
}

void YamlValue::destroy() noexcept {
  switch (kind_) {
    case Kind::kString:
      if (!(text_form_ & kInlineFlag)) detail::TextChunk::drop(load<const char*>(), chunk_offset());
      break;
    case Kind::kSequence:
      delete load<Sequence*>();
      break;
    case Kind::kMapping:
      as_mapping().~Mapping();
      break;
    case Kind::kTagged:
      delete load<Tagged*>();
      break;
    default:
      break;
  }
  kind_ = Kind::kNull;
}

std::optional<std::int64_t> YamlValue::to_i64() const {
  if (kind_ == Kind::kInt) return load<std::int64_t>();
  // An unsigned value fits up to 9223372036854775807; one more gives nullopt.
  if (kind_ == Kind::kUInt && load<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return std::int64_t(load<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> YamlValue::to_u64() const {
  if (kind_ == Kind::kUInt) return load<std::uint64_t>();
  // Non-negative integers are stored as kUInt, so a kInt is negative and has no unsigned form.
  return std::nullopt;
}

std::optional<double> YamlValue::to_f64() const {
  switch (kind_) {
    case Kind::kInt:
      return double(load<std::int64_t>());
    case Kind::kUInt:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return double(load<std::uint64_t>());
    case Kind::kFloat:
      return as_float();
    default:
      return std::nullopt;
  }
}

const YamlValue* YamlValue::get(std::string_view key) const { return is_mapping() ? as_mapping().find(key) : nullptr; }

YamlValue* YamlValue::get(std::string_view key) { return is_mapping() ? as_mapping().find(key) : nullptr; }

bool operator==(const YamlValue& a, const YamlValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.as_bool() == b.as_bool();
    case Kind::kInt:
    case Kind::kUInt:
      // The kinds already match, so comparing the 64 bits is enough for signed integers too. The
      // integer 1 and the float 1.0 differ by kind and are never equal.
      return a.load<std::uint64_t>() == b.load<std::uint64_t>();
    case Kind::kFloat:
      return float_equal(a.as_float(), b.as_float());
    case Kind::kString:
      return a.as_str() == b.as_str();
    case Kind::kSequence:
      return a.as_sequence() == b.as_sequence();
    case Kind::kMapping:
      return a.as_mapping() == b.as_mapping();
    case Kind::kTagged:
      return a.as_tagged() == b.as_tagged();
  }
  return false;
}

std::size_t YamlValue::hash() const {
  std::size_t h = std::size_t(kind_);
  switch (kind_) {
    case Kind::kNull:
      return h;
    case Kind::kBool:
      return mix(h, as_bool());
    case Kind::kInt:
      return mix(h, std::hash<std::int64_t>{}(load<std::int64_t>()));
    case Kind::kUInt:
      return mix(h, std::hash<std::uint64_t>{}(load<std::uint64_t>()));
    case Kind::kFloat:
      return mix(h, float_hash(as_float()));
    case Kind::kString:
      // Plain string hash, so mappings can look keys up by text.
      return std::hash<std::string_view>{}(as_str());
    case Kind::kSequence:
      for (const auto& item : as_sequence()) h = mix(h, item.hash());
      return h;
    case Kind::kMapping: {
      // Order-independent, like equality.
      std::size_t sum = 0;
      // Adding makes the order of entries irrelevant, while mix ties each value to its key, so
      // swapping the values of two keys normally changes the sum.
      for (const auto& entry : as_mapping()) sum += mix(entry.key().hash(), entry.value.hash());
      return mix(h, sum);
    }
    case Kind::kTagged:
      return mix(mix(h, std::hash<std::string>{}(as_tagged().tag)), as_tagged().value.hash());
  }
  return h;
}

bool identical(const YamlValue& a, const YamlValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kSequence: {
      const auto& x = a.as_sequence();
      const auto& y = b.as_sequence();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!identical(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::kMapping: {
      const auto& x = a.as_mapping();
      const auto& y = b.as_mapping();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Entries are compared by position, so {a: 1, b: 2} and {b: 2, a: 1} differ here though ==
        // calls them equal.
        if (!identical(x.at(i).key(), y.at(i).key()) || !identical(x.at(i).value, y.at(i).value)) return false;
      }
      return true;
    }
    case Kind::kTagged:
      return a.as_tagged().tag == b.as_tagged().tag && identical(a.as_tagged().value, b.as_tagged().value);
    default:
      // The remaining kinds have no nested order, so == decides them.
      return a == b;
  }
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "boolean";
    case Kind::kInt:
    case Kind::kUInt:
      return "integer";
    case Kind::kFloat:
      return "float";
    case Kind::kString:
      return "string";
    case Kind::kSequence:
      return "sequence";
    case Kind::kMapping:
      return "mapping";
    case Kind::kTagged:
      return "tagged value";
  }
  return "value";
}

}  // namespace yaml
