#include "yaml/value.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace yaml {

namespace {

std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

std::size_t float_hash(double f) {
  if (std::isnan(f)) return 0x7FF8000000000000ull;
  if (f == 0.0) f = 0.0;  // -0.0 equals 0.0
  return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(f));
}

bool float_equal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

YamlValue::YamlValue(Mapping map) : kind_(Kind::kMapping) { map_ = new Mapping(std::move(map)); }

YamlValue::YamlValue(Tagged tagged) : kind_(Kind::kTagged) { tagged_ = new Tagged(std::move(tagged)); }

YamlValue::YamlValue(const YamlValue& other) : kind_(Kind::kNull) { copy_from(other); }

YamlValue::YamlValue(YamlValue&& other) noexcept : kind_(Kind::kNull) { move_from(std::move(other)); }

YamlValue& YamlValue::operator=(const YamlValue& other) {
  if (this == &other) return *this;
  YamlValue copy(other);
  return *this = std::move(copy);
}

YamlValue& YamlValue::operator=(YamlValue&& other) noexcept {
  if (this == &other) return *this;
  destroy();
  move_from(std::move(other));
  return *this;
}

void YamlValue::destroy() noexcept {
  switch (kind_) {
    case Kind::kString:
      string_.~TriStr();
      break;
    case Kind::kSequence:
      seq_.~Sequence();
      break;
    case Kind::kMapping:
      delete map_;
      break;
    case Kind::kTagged:
      delete tagged_;
      break;
    default:
      break;
  }
  kind_ = Kind::kNull;
}

void YamlValue::copy_from(const YamlValue& other) {
  switch (other.kind_) {
    case Kind::kNull:
      break;
    case Kind::kBool:
      bool_ = other.bool_;
      break;
    case Kind::kInt:
      int_ = other.int_;
      break;
    case Kind::kUInt:
      uint_ = other.uint_;
      break;
    case Kind::kFloat:
      float_ = other.float_;
      break;
    case Kind::kString:
      new (&string_) TriStr(other.string_);
      break;
    case Kind::kSequence:
      new (&seq_) Sequence(other.seq_);
      break;
    case Kind::kMapping:
      map_ = new Mapping(*other.map_);
      break;
    case Kind::kTagged:
      tagged_ = new Tagged(*other.tagged_);
      break;
  }
  kind_ = other.kind_;
}

void YamlValue::move_from(YamlValue&& other) noexcept {
  switch (other.kind_) {
    case Kind::kString:
      new (&string_) TriStr(std::move(other.string_));
      kind_ = Kind::kString;
      return;
    case Kind::kSequence:
      new (&seq_) Sequence(std::move(other.seq_));
      kind_ = Kind::kSequence;
      return;
    case Kind::kMapping:
      map_ = std::exchange(other.map_, nullptr);
      break;
    case Kind::kTagged:
      tagged_ = std::exchange(other.tagged_, nullptr);
      break;
    default:
      copy_from(other);
      return;
  }
  kind_ = other.kind_;
  other.kind_ = Kind::kNull;
}

std::optional<std::int64_t> YamlValue::to_i64() const {
  if (kind_ == Kind::kInt) return int_;
  if (kind_ == Kind::kUInt && uint_ <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return std::int64_t(uint_);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> YamlValue::to_u64() const {
  if (kind_ == Kind::kUInt) return uint_;
  return std::nullopt;
}

std::optional<double> YamlValue::to_f64() const {
  switch (kind_) {
    case Kind::kInt:
      return double(int_);
    case Kind::kUInt:
      return double(uint_);
    case Kind::kFloat:
      return float_;
    default:
      return std::nullopt;
  }
}

const YamlValue* YamlValue::get(std::string_view key) const { return is_mapping() ? map_->find(key) : nullptr; }

YamlValue* YamlValue::get(std::string_view key) { return is_mapping() ? map_->find(key) : nullptr; }

bool operator==(const YamlValue& a, const YamlValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.bool_ == b.bool_;
    case Kind::kInt:
      return a.int_ == b.int_;
    case Kind::kUInt:
      return a.uint_ == b.uint_;
    case Kind::kFloat:
      return float_equal(a.float_, b.float_);
    case Kind::kString:
      return a.string_ == b.string_;
    case Kind::kSequence:
      return a.seq_ == b.seq_;
    case Kind::kMapping:
      return *a.map_ == *b.map_;
    case Kind::kTagged:
      return *a.tagged_ == *b.tagged_;
  }
  return false;
}

std::size_t YamlValue::hash() const {
  std::size_t h = std::size_t(kind_);
  switch (kind_) {
    case Kind::kNull:
      return h;
    case Kind::kBool:
      return mix(h, bool_);
    case Kind::kInt:
      return mix(h, std::hash<std::int64_t>{}(int_));
    case Kind::kUInt:
      return mix(h, std::hash<std::uint64_t>{}(uint_));
    case Kind::kFloat:
      return mix(h, float_hash(float_));
    case Kind::kString:
      // Plain string hash, so mappings can look keys up by text.
      return std::hash<std::string_view>{}(string_.view());
    case Kind::kSequence:
      for (const auto& item : seq_) h = mix(h, item.hash());
      return h;
    case Kind::kMapping: {
      // Order-independent, like equality.
      std::size_t sum = 0;
      for (const auto& entry : *map_) sum += mix(entry.key().hash(), entry.value.hash());
      return mix(h, sum);
    }
    case Kind::kTagged:
      return mix(mix(h, std::hash<std::string>{}(tagged_->tag)), tagged_->value.hash());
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
        if (!identical(x.at(i).key(), y.at(i).key()) || !identical(x.at(i).value, y.at(i).value)) return false;
      }
      return true;
    }
    case Kind::kTagged:
      return a.as_tagged().tag == b.as_tagged().tag && identical(a.as_tagged().value, b.as_tagged().value);
    default:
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
