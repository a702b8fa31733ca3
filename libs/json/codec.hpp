#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "json/float_text.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace json {

// How one C++ type is read from and written to JSON. Specialise it for a
// type of your own; readers take any reader of the TextReader protocol.
//   template <class Src> static void read(Src& src, T& out);
//   static void write(Writer& w, const T& v);
template <class T, class Enable = void>
struct Codec;

// A platform-sized unsigned count: read like an unsigned 64-bit integer,
// but named "usize" in failures and declared as a plain number.
struct Usize {
  std::uint64_t value = 0;
  constexpr Usize() = default;
  constexpr Usize(std::uint64_t v) : value(v) {}
  constexpr operator std::uint64_t() const { return value; }
};

// "invalid type: {found}, expected {expected}" at the reader's position.
template <class Src>
[[noreturn]] void invalid_type(Src& src, std::string_view expected) {
  const std::string found = src.unexpected();
  src.fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

template <class T, class Src>
void read_value(Src& src, T& out) {
  Codec<T>::read(src, out);
}

template <class T>
void write_value(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <>
struct Codec<bool> {
  template <class Src>
  static void read(Src& src, bool& out) {
    if (src.peek() != Token::Bool) invalid_type(src, "a boolean");
    out = src.read_bool();
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

// Reads a JSON integer into the range of I; `name` is the width named in
// failures ("u16", "usize").
template <class I, class Src>
I read_integer(Src& src, std::string_view name) {
  if (src.peek() != Token::Number) invalid_type(src, name);
  const Number n = src.read_number();
  if (n.kind == Number::Kind::Float) {
    src.fail(fmt::format("invalid type: floating point `{}`, expected {}", float_message_text(n.f), name));
  }
  if (n.kind == Number::Kind::Unsigned) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      src.fail(fmt::format("invalid value: integer `{}`, expected {}", n.u, name));
    }
    return static_cast<I>(n.u);
  }
  if constexpr (std::is_signed_v<I>) {
    if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) return static_cast<I>(n.i);
  }
  src.fail(fmt::format("invalid value: integer `{}`, expected {}", n.i, name));
}

}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  template <class Src>
  static void read(Src& src, I& out) {
    out = detail::read_integer<I>(src, detail::integer_name<I>());
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
};

template <>
struct Codec<Usize> {
  template <class Src>
  static void read(Src& src, Usize& out) {
    out = detail::read_integer<std::uint64_t>(src, "usize");
  }
  static void write(Writer& w, Usize v) { w.u64(v.value); }
};

template <>
struct Codec<double> {
  template <class Src>
  static void read(Src& src, double& out) {
    if (src.peek() != Token::Number) invalid_type(src, "f64");
    const Number n = src.read_number();
    switch (n.kind) {
      case Number::Kind::Unsigned:
        out = static_cast<double>(n.u);
        return;
      case Number::Kind::Signed:
        out = static_cast<double>(n.i);
        return;
      case Number::Kind::Float:
        out = n.f;
        return;
    }
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<std::string> {
  template <class Src>
  static void read(Src& src, std::string& out) {
    if (src.peek() != Token::String) invalid_type(src, "a string");
    out = src.read_string();
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// null reads as absent; an absent value is written as null (records decide
// whether the key is written at all).
template <class T>
struct Codec<std::optional<T>> {
  template <class Src>
  static void read(Src& src, std::optional<T>& out) {
    if (src.peek() == Token::Null) {
      src.read_null();
      out.reset();
      return;
    }
    Codec<T>::read(src, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (!v) return w.null();
    Codec<T>::write(w, *v);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  template <class Src>
  static void read(Src& src, std::vector<T>& out) {
    if (src.peek() != Token::Array) invalid_type(src, "a sequence");
    out.clear();
    src.begin_array();
    while (src.next_element()) Codec<T>::read(src, out.emplace_back());
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// Maps keyed by text (std::map, std::unordered_map; keys std::string or any
// text type made from and viewed as a string_view): a repeated key keeps its
// later value; written in the map's own iteration order.
template <class K>
concept TextKey = std::constructible_from<K, std::string_view> && std::convertible_to<const K&, std::string_view>;

template <class M>
concept TextKeyedMap = TextKey<typename M::key_type> && requires(M m) {
  typename M::mapped_type;
  m.insert_or_assign(std::declval<typename M::key_type>(), std::declval<typename M::mapped_type>());
};

template <TextKeyedMap M>
struct Codec<M> {
  template <class Src>
  static void read(Src& src, M& out) {
    if (src.peek() != Token::Object) invalid_type(src, "a map");
    out.clear();
    src.begin_object();
    std::string_view key;
    while (src.next_key(key)) {
      // Read in place, with the end as the hint: keys mostly come in order.
      const std::size_t before = out.size();
      auto at = out.try_emplace(out.end(), typename M::key_type(key));
      if (out.size() == before) at->second = typename M::mapped_type{};
      Codec<typename M::mapped_type>::read(src, at->second);
    }
  }
  static void write(Writer& w, const M& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(std::string_view(k));
      Codec<typename M::mapped_type>::write(w, e);
    }
    w.end_object();
  }
};

// No value: only null reads ("invalid type: boolean `false`, expected unit").
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <>
struct Codec<Unit> {
  template <class Src>
  static void read(Src& src, Unit&) {
    if (src.peek() != Token::Null) invalid_type(src, "unit");
    src.read_null();
  }
  static void write(Writer& w, Unit) { w.null(); }
};

// Any JSON value, kept as read.
template <>
struct Codec<JsonValue> {
  template <class Src>
  static void read(Src& src, JsonValue& out) {
    out = src.capture();
  }
  static void write(Writer& w, const JsonValue& v) { w.value(v); }
};

template <>
struct Codec<JsonObject> {
  template <class Src>
  static void read(Src& src, JsonObject& out) {
    if (src.peek() != Token::Object) invalid_type(src, "a map");
    out = std::move(src.capture().as_object());
  }
  static void write(Writer& w, const JsonObject& v) {
    w.begin_object();
    for (const auto& member : v) {
      w.key(member.key());
      w.value(member.value());
    }
    w.end_object();
  }
};

}  // namespace json
