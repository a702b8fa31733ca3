#pragma once

// The record tables and the special types plugged into the JSON codecs, the
// YAML codecs and the declarations.

#include "declare/registry.hpp"
#include "json/codec.hpp"
#include "record/table.hpp"
#include "record/yaml_codec.hpp"
#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace json {

template <record::HasTable R>
struct Codec<R> {
  template <class Src>
  static void read(Src& src, R& out) {
    R::record_table().read_json(src, out);
  }
  static void write(Writer& w, const R& v) { R::record_table().write_json(w, v); }
};

template <>
struct Codec<TriStr> {
  template <class Src>
  static void read(Src& src, TriStr& out) {
    if (src.peek() != Token::String) invalid_type(src, "a string");
    out = TriStr::from_reader(src.read_string());
  }
  static void write(Writer& w, const TriStr& v) { w.string(v.view()); }
};

// The value under the reader: borrowed from a parsed value (a large command
// argument is not copied first), parsed from a text.
template <class Src>
decltype(auto) captured(Src& src) {
  if constexpr (requires { src.capture_ref(); }) {
    return src.capture_ref();
  } else {
    return src.capture();
  }
}

// A YAML mapping sent as a JSON object (command arguments such as a patch of
// the core configuration).
template <>
struct Codec<yaml::Mapping> {
  template <class Src>
  static void read(Src& src, yaml::Mapping& out) {
    if (src.peek() != Token::Object) invalid_type(src, "a YAML mapping");
    out = std::move(record::yaml_from_json(captured(src)).as_mapping());
  }
  static void write(Writer& w, const yaml::Mapping& v);
};

template <>
struct Codec<yaml::YamlValue> {
  template <class Src>
  static void read(Src& src, yaml::YamlValue& out) {
    out = record::yaml_from_json(captured(src));
  }
  static void write(Writer& w, const yaml::YamlValue& v);
};

}  // namespace json

namespace record {

template <HasTable R>
struct YamlCodec<R> {
  static void read(const yaml::Node& node, R& out, YamlPath& path) { R::record_table().read_yaml(node, out, path); }
  static yaml::YamlValue write(const R& v) { return R::record_table().write_yaml(v); }
};

}  // namespace record

namespace declare {

template <record::HasTable R>
struct Describe<R> {
  static NamedType header() { return R::record_table().header(); }
  static DataType build(TypeRegistry& r) { return R::record_table().shape(r); }
};

template <>
struct Describe<TriStr> : detail::PrimitiveDescribe<Primitive::String> {};
template <>
struct Describe<json::Usize> : detail::PrimitiveDescribe<Primitive::Usize> {};
template <>
struct Describe<json::Unit> {
  static DataType shape(TypeRegistry&) { return unit(); }
};
template <>
struct Describe<json::JsonValue> {
  static DataType shape(TypeRegistry& r) { return json_value(r); }
};
template <>
struct Describe<json::JsonObject> {
  static DataType shape(TypeRegistry& r) { return map(primitive(Primitive::String), json_value(r)); }
};
template <>
struct Describe<yaml::Mapping> {
  static DataType shape(TypeRegistry& r) { return yaml_mapping(r); }
};
template <>
struct Describe<yaml::YamlValue> {
  static DataType shape(TypeRegistry& r) { return yaml_value(r); }
};

}  // namespace declare
