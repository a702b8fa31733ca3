#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "json/value.hpp"
#include "record/value_convert.hpp"
#include "record/yaml_path.hpp"
#include "tristr/tristr.hpp"
#include "yaml/document.hpp"
#include "yaml/resolver.hpp"
#include "yaml/value.hpp"

namespace record {

// How one C++ type is read from a YAML node as written and written back as
// a YamlValue, by the strict rules of the configuration files: text takes any
// scalar as written, booleans and integers only plain scalars, an optional
// takes the null forms (empty, ~, null, Null, NULL) as unset.
//   static void read(const yaml::Node& node, T& out, YamlPath& path);
//   static yaml::YamlValue write(const T& v);
template <class T, class Enable = void>
struct YamlCodec;

template <>
struct YamlCodec<bool> {
  static void read(const yaml::Node& node, bool& out, YamlPath& path);
  static yaml::YamlValue write(bool v) { return v; }
};

namespace detail {

// A plain integer in the range of I (decimal, or 0x/0o/0b; a leading +).
template <class I>
I read_yaml_integer(const yaml::Node& node, YamlPath& path, std::string_view name) {
  if (!node.is_plain()) yaml_invalid_type(path, node, name);
  const yaml::YamlValue v = yaml::resolve_plain(node.text);
  if (v.kind() == yaml::Kind::kUInt) {
    const std::uint64_t u = *v.to_u64();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      yaml_fail(path, node, fmt::format("invalid value: integer `{}`, expected {}", u, name));
    }
    return static_cast<I>(u);
  }
  if (v.kind() == yaml::Kind::kInt) {
    const std::int64_t i = *v.to_i64();
    if constexpr (std::is_signed_v<I>) {
      if (i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) return static_cast<I>(i);
    }
    yaml_fail(path, node, fmt::format("invalid value: integer `{}`, expected {}", i, name));
  }
  yaml_invalid_type(path, node, name);
}

}  // namespace detail

template <class I>
struct YamlCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
  static void read(const yaml::Node& node, I& out, YamlPath& path) {
    out = detail::read_yaml_integer<I>(node, path, json::detail::integer_name<I>());
  }
  static yaml::YamlValue write(I v) { return v; }
};

template <>
struct YamlCodec<json::Usize> {
  static void read(const yaml::Node& node, json::Usize& out, YamlPath& path) {
    out = detail::read_yaml_integer<std::uint64_t>(node, path, "usize");
  }
  static yaml::YamlValue write(json::Usize v) { return v.value; }
};

template <>
struct YamlCodec<double> {
  static void read(const yaml::Node& node, double& out, YamlPath& path);
  static yaml::YamlValue write(double v) { return v; }
};

template <>
struct YamlCodec<std::string> {
  static void read(const yaml::Node& node, std::string& out, YamlPath& path) {
    if (!node.is_scalar()) yaml_invalid_type(path, node, "a string");
    out = node.text;
  }
  static yaml::YamlValue write(const std::string& v) { return v; }
};

template <>
struct YamlCodec<TriStr> {
  static void read(const yaml::Node& node, TriStr& out, YamlPath& path) {
    if (!node.is_scalar()) yaml_invalid_type(path, node, "a string");
    out = TriStr::from_reader(node.text);
  }
  static yaml::YamlValue write(const TriStr& v) { return v; }
};

template <class T>
struct YamlCodec<std::optional<T>> {
  static void read(const yaml::Node& node, std::optional<T>& out, YamlPath& path) {
    if (node.is_null()) {
      out.reset();
      return;
    }
    YamlCodec<T>::read(node, out.emplace(), path);
  }
  static yaml::YamlValue write(const std::optional<T>& v) {
    if (!v) return nullptr;
    return YamlCodec<T>::write(*v);
  }
};

// A sequence; an empty plain value is an empty list.
template <class T>
struct YamlCodec<std::vector<T>> {
  static void read(const yaml::Node& node, std::vector<T>& out, YamlPath& path) {
    out.clear();
    if (node.is_plain() && node.text.empty()) return;
    if (node.kind != yaml::NodeKind::kSequence) yaml_invalid_type(path, node, "a sequence");
    out.reserve(node.items.size());
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      path.push_index(i);
      YamlCodec<T>::read(node.items[i], out.emplace_back(), path);
      path.pop();
    }
  }
  static yaml::YamlValue write(const std::vector<T>& v) {
    yaml::Sequence seq;
    seq.reserve(v.size());
    for (const T& e : v) seq.push_back(YamlCodec<T>::write(e));
    return seq;
  }
};

// A mapping keyed by scalar text; a repeated key keeps its later value and
// an empty plain value is an empty map.
template <json::TextKeyedMap M>
struct YamlCodec<M> {
  static void read(const yaml::Node& node, M& out, YamlPath& path) {
    out.clear();
    if (node.is_plain() && node.text.empty()) return;
    if (node.kind != yaml::NodeKind::kMapping) yaml_invalid_type(path, node, "a map");
    for (const auto& [key, value] : node.entries) {
      if (!key.is_scalar()) yaml_invalid_type(path, key, "a string");
      path.push_key(key.text);
      typename M::mapped_type item{};
      YamlCodec<typename M::mapped_type>::read(value, item, path);
      path.pop();
      out.insert_or_assign(typename M::key_type(std::string_view(key.text)), std::move(item));
    }
  }
  static yaml::YamlValue write(const M& v) {
    yaml::Mapping m;
    m.reserve(v.size());
    for (const auto& [k, e] : v) {
      m.insert(yaml::YamlValue(std::string_view(k)), YamlCodec<typename M::mapped_type>::write(e));
    }
    return m;
  }
};

// Any node as a JSON value: mappings become objects, sequences arrays, plain
// scalars what they resolve to, other scalars text.
template <>
struct YamlCodec<json::JsonValue> {
  static void read(const yaml::Node& node, json::JsonValue& out, YamlPath& path);
  static yaml::YamlValue write(const json::JsonValue& v) { return yaml_from_json(v); }
};

template <>
struct YamlCodec<json::Unit> {
  static void read(const yaml::Node& node, json::Unit&, YamlPath& path) {
    if (!node.is_null()) yaml_invalid_type(path, node, "unit");
  }
  static yaml::YamlValue write(json::Unit) { return nullptr; }
};

// A mapping node as the YAML reader resolves it; any other node fails.
template <>
struct YamlCodec<yaml::Mapping> {
  static void read(const yaml::Node& node, yaml::Mapping& out, YamlPath& path) {
    if (node.kind != yaml::NodeKind::kMapping) yaml_invalid_type(path, node, "a YAML mapping");
    out = std::move(yaml::to_value(node).as_mapping());
  }
  static yaml::YamlValue write(const yaml::Mapping& v) { return v; }
};

// Any node as a YAML value, as the YAML reader resolves it.
template <>
struct YamlCodec<yaml::YamlValue> {
  static void read(const yaml::Node& node, yaml::YamlValue& out, YamlPath&) { out = yaml::to_value(node); }
  static yaml::YamlValue write(const yaml::YamlValue& v) { return v; }
};

}  // namespace record
