#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/codec.hpp"
#include "mihomo-control/models/record_table.hpp"

namespace mihomo::record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class R, std::size_t... I>
constexpr auto read_keys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{
      std::get<I>(RecordTable<R>::kFields).read_key...};
}

template <class R>
inline constexpr auto kReadKeys = read_keys<R>(std::make_index_sequence<kFieldCount<R>>());

template <class R>
constexpr std::size_t find_field(std::string_view key) {
  for (std::size_t i = 0; i < kReadKeys<R>.size(); ++i) {
    if (kReadKeys<R>[i] == key) return i;
  }
  return kReadKeys<R>.size();
}

template <class R, class Src, std::size_t I>
void read_field(Src& src, R& record) {
  constexpr auto field = std::get<I>(RecordTable<R>::kFields);
  json::read_value(src, record.*decltype(field)::kMember);
}

// Reads field `index` of the record through a table of per-field readers.
template <class R, class Src, std::size_t... I>
void read_field_at(Src& src, R& record, std::size_t index, std::index_sequence<I...>) {
  using Reader = void (*)(Src&, R&);
  static constexpr Reader kReaders[] = {&read_field<R, Src, I>...};
  kReaders[index](src, record);
}

// Whether field I is written for this record (skipped optionals are not).
template <class R, std::size_t I>
bool written(const R& record) {
  constexpr auto field = std::get<I>(RecordTable<R>::kFields);
  const auto& value = record.*decltype(field)::kMember;
  if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
    if (field.absent == Absent::kSkipped) return value.has_value();
  }
  return true;
}

template <class R, std::size_t I>
void write_field(json::Writer& w, const R& record) {
  if (!written<R, I>(record)) return;
  constexpr auto field = std::get<I>(RecordTable<R>::kFields);
  w.key(field.write_key);
  json::write_value(w, record.*decltype(field)::kMember);
}

// An unknown member whose key a named field already wrote is left out, so
// the object never holds a key twice.
template <class R, std::size_t... I>
bool key_written(const R& record, std::string_view key, std::index_sequence<I...>) {
  return ((std::get<I>(RecordTable<R>::kFields).write_key == key && written<R, I>(record)) || ...);
}

}  // namespace mihomo::record_detail

namespace json {

template <mihomo::TabledRecord R>
struct Codec<R> {
  using Table = mihomo::RecordTable<R>;
  static constexpr std::size_t kCount = mihomo::kFieldCount<R>;
  static constexpr auto kIndices = std::make_index_sequence<kCount>();

  template <class Src>
  static void read(Src& src, R& out) {
    const Token token = src.peek();
    if (token == Token::Object) return read_object(src, out);
    if constexpr (!mihomo::OpenRecord<R>) {
      if (token == Token::Array) return read_array(src, out);
    }
    invalid_type(src, fmt::format("struct {}", Table::kName));
  }

  static void write(Writer& w, const R& record) {
    w.begin_object();
    write_fields(w, record, kIndices);
    if constexpr (mihomo::OpenRecord<R>) {
      for (const auto& member : record.*Table::kExtraMembers) {
        if (mihomo::record_detail::key_written(record, member.key(), kIndices)) continue;
        w.key(member.key());
        w.value(member.value());
      }
    }
    w.end_object();
  }

 private:
  template <std::size_t... I>
  static void write_fields(Writer& w, const R& record, std::index_sequence<I...>) {
    (mihomo::record_detail::write_field<R, I>(w, record), ...);
  }

  template <class Src>
  static void read_object(Src& src, R& out) {
    static_assert(kCount <= 64, "the seen-field mask holds 64 fields");
    std::uint64_t seen = 0;
    src.begin_object();
    std::string_view key;
    while (src.next_key(key)) {
      const std::size_t index = mihomo::record_detail::find_field<R>(key);
      if (index == kCount) {
        read_unknown(src, out, key);
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) src.fail_at_key(fmt::format("duplicate field `{}`", key));
      seen |= bit;
      mihomo::record_detail::read_field_at(src, out, index, kIndices);
    }
  }

  // A later member under the same unknown key replaces the earlier one.
  template <class Src>
  static void read_unknown(Src& src, R& out, std::string_view key) {
    if constexpr (mihomo::OpenRecord<R>) {
      std::string owned(key);
      (out.*Table::kExtraMembers)[owned] = src.capture();
    } else {
      src.skip();
    }
  }

  template <class Src>
  static void read_array(Src& src, R& out) {
    src.begin_array();
    std::size_t index = 0;
    while (src.next_element()) {
      if (index == kCount) src.fail_surplus_elements();
      mihomo::record_detail::read_field_at(src, out, index++, kIndices);
    }
  }
};

}  // namespace json
