#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "declare/registry.hpp"
#include "json/codec.hpp"
#include "json/failure.hpp"
#include "record/yaml_codec.hpp"
#include "record/yaml_path.hpp"

namespace record {

template <class E>
struct EnumVariant {
  E value{};
  std::string_view spelling{};              // written, and read
  std::vector<std::string_view> aliases{};  // also read ("debug" for DEBUG)
  std::string_view name{};                  // name in the program; empty: the spelling
};

struct EnumOptions {
  std::string_view name{};
  std::string_view module_path{};
  std::vector<std::string_view> doc{};
  // Also read from an object whose one key is the spelling with the value
  // null ({"direct": null}).
  bool object_form = false;
  // Declared by member name only, without the spellings (the front end's
  // declarations of the core API enumerations are written that way).
  bool declare_by_name = false;
};

// The spellings of an enumeration. Closed enums fail on any other text with
// "unknown variant `x`, expected one of `a`, `b`" (spellings first, then the
// aliases, in table order); open enums keep it in OpenEnum. A type exposes
// its spec through a function found by argument-dependent lookup:
//   const record::EnumSpec<E>& record_enum(E);
template <class E>
class EnumSpec {
 public:
  EnumSpec(EnumOptions options, std::vector<EnumVariant<E>> variants);

  const EnumOptions& options() const { return options_; }
  const std::vector<EnumVariant<E>>& variants() const { return variants_; }
  std::optional<E> parse(std::string_view text) const;
  std::string_view spelling(E value) const;
  std::string unknown_variant(std::string_view text) const {
    return json::unknown_variant_message(text, accepted_.data(), accepted_.size());
  }
  declare::NamedType header() const;
  declare::DataType shape(bool open) const;

 private:
  EnumOptions options_;
  std::vector<EnumVariant<E>> variants_;
  std::vector<std::string_view> accepted_;
};

template <class E>
concept HasEnumSpec = requires(E e) {
  { record_enum(e) } -> std::same_as<const EnumSpec<E>&>;
};

template <class E>
const EnumSpec<E>& spec_of() {
  return record_enum(E{});
}

// An open enumeration: one of E's members, or the text of a member this
// program does not know, which is written back exactly as read.
template <class E>
class OpenEnum {
 public:
  OpenEnum() = default;
  OpenEnum(E value) : value_(value) {}  // NOLINT
  static OpenEnum unknown(std::string text) {
    OpenEnum e;
    e.unknown_ = std::move(text);
    return e;
  }

  bool is_known() const { return !unknown_.has_value(); }
  E value() const { return value_; }
  const std::optional<std::string>& unknown_text() const { return unknown_; }
  // The member's spelling, or the unknown text.
  std::string_view as_str() const { return unknown_ ? std::string_view(*unknown_) : spec_of<E>().spelling(value_); }

  friend bool operator==(const OpenEnum& a, const OpenEnum& b) {
    return a.unknown_ == b.unknown_ && (a.unknown_ || a.value_ == b.value_);
  }

 private:
  E value_{};
  std::optional<std::string> unknown_;
};

template <class E>
EnumSpec<E>::EnumSpec(EnumOptions options, std::vector<EnumVariant<E>> variants)
    : options_(std::move(options)), variants_(std::move(variants)) {
  for (const auto& v : variants_) accepted_.push_back(v.spelling);
  for (const auto& v : variants_) accepted_.insert(accepted_.end(), v.aliases.begin(), v.aliases.end());
}

template <class E>
std::optional<E> EnumSpec<E>::parse(std::string_view text) const {
  for (const auto& v : variants_) {
    if (v.spelling == text) return v.value;
  }
  for (const auto& v : variants_) {
    for (std::string_view alias : v.aliases) {
      if (alias == text) return v.value;
    }
  }
  return std::nullopt;
}

template <class E>
std::string_view EnumSpec<E>::spelling(E value) const {
  for (const auto& v : variants_) {
    if (v.value == value) return v.spelling;
  }
  return {};
}

template <class E>
declare::NamedType EnumSpec<E>::header() const {
  declare::NamedType t;
  t.name = std::string(options_.name);
  t.module_path = std::string(options_.module_path);
  for (std::string_view line : options_.doc) t.doc.emplace_back(line);
  return t;
}

template <class E>
declare::DataType EnumSpec<E>::shape(bool open) const {
  declare::EnumShape e;
  for (const auto& v : variants_) {
    declare::VariantDeclaration d{std::string(v.name.empty() ? v.spelling : v.name), {}, {}, std::nullopt};
    if (!options_.declare_by_name && d.name != v.spelling) {
      declare::set_attribute(d.attributes, declare::attr::kRenameSerialize, std::string(v.spelling));
      declare::set_attribute(d.attributes, declare::attr::kRenameDeserialize, std::string(v.spelling));
    }
    e.variants.push_back(std::move(d));
  }
  if (open) {
    declare::StructShape text{declare::StructShape::Form::Unnamed, {}};
    text.fields.push_back(declare::field("", declare::primitive(declare::Primitive::String)));
    e.variants.push_back(declare::VariantDeclaration{"Unknown", std::move(text), {}, std::nullopt});
  }
  return declare::DataType{std::move(e)};
}

namespace detail {

// The text of a closed enum member in JSON: a string, or {"spelling": null}
// where the enum allows it.
template <class E, class Src>
E read_closed(Src& src) {
  const EnumSpec<E>& spec = spec_of<E>();
  const json::Token t = src.peek();
  if (t == json::Token::Object && spec.options().object_form) {
    src.begin_object();
    std::string_view key;
    if (!src.next_key(key)) src.fail("invalid length 0, expected map with a single key");
    const std::optional<E> v = spec.parse(key);
    if (!v) src.fail_at_key(spec.unknown_variant(key));
    if (src.peek() != json::Token::Null) json::invalid_type(src, "unit variant");
    src.read_null();
    if (src.next_key(key)) src.fail_at_key("invalid length 2, expected map with a single key");
    return *v;
  }
  if (t != json::Token::String) json::invalid_type(src, fmt::format("enum {}", spec.options().name));
  const std::string_view text = src.read_string();
  const std::optional<E> v = spec.parse(text);
  if (!v) src.fail(spec.unknown_variant(text));
  return *v;
}

}  // namespace detail

}  // namespace record

namespace json {

template <record::HasEnumSpec E>
struct Codec<E> {
  template <class Src>
  static void read(Src& src, E& out) {
    out = record::detail::read_closed<E>(src);
  }
  static void write(Writer& w, E v) { w.string(record::spec_of<E>().spelling(v)); }
};

template <record::HasEnumSpec E>
struct Codec<record::OpenEnum<E>> {
  template <class Src>
  static void read(Src& src, record::OpenEnum<E>& out) {
    if (src.peek() != Token::String) invalid_type(src, "a string");
    const std::string_view text = src.read_string();
    const std::optional<E> v = record::spec_of<E>().parse(text);
    out = v ? record::OpenEnum<E>(*v) : record::OpenEnum<E>::unknown(std::string(text));
  }
  static void write(Writer& w, const record::OpenEnum<E>& v) { w.string(v.as_str()); }
};

}  // namespace json

namespace record {

template <HasEnumSpec E>
struct YamlCodec<E> {
  static void read(const yaml::Node& node, E& out, YamlPath& path) {
    if (!node.is_scalar()) yaml_invalid_type(path, node, fmt::format("enum {}", spec_of<E>().options().name));
    const std::optional<E> v = spec_of<E>().parse(node.text);
    if (!v) yaml_fail(path, node, spec_of<E>().unknown_variant(node.text));
    out = *v;
  }
  static yaml::YamlValue write(E v) { return spec_of<E>().spelling(v); }
};

template <HasEnumSpec E>
struct YamlCodec<OpenEnum<E>> {
  static void read(const yaml::Node& node, OpenEnum<E>& out, YamlPath& path) {
    if (!node.is_scalar()) yaml_invalid_type(path, node, "a string");
    const std::optional<E> v = spec_of<E>().parse(node.text);
    out = v ? OpenEnum<E>(*v) : OpenEnum<E>::unknown(node.text);
  }
  static yaml::YamlValue write(const OpenEnum<E>& v) { return v.as_str(); }
};

}  // namespace record

namespace declare {

template <record::HasEnumSpec E>
struct Describe<E> {
  static NamedType header() { return record::spec_of<E>().header(); }
  static DataType build(TypeRegistry&) { return record::spec_of<E>().shape(false); }
};

// An open enum is its own declared type; its identity is the OpenEnum.
template <record::HasEnumSpec E>
struct Describe<record::OpenEnum<E>> {
  static NamedType header() { return record::spec_of<E>().header(); }
  static DataType build(TypeRegistry&) { return record::spec_of<E>().shape(true); }
};

}  // namespace declare
