#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "declare/registry.hpp"
#include "json/codec.hpp"
#include "json/decode.hpp"
#include "json/failure.hpp"
#include "json/text_reader.hpp"
#include "json/value_reader.hpp"
#include "json/writer.hpp"
#include "record/value_convert.hpp"
#include "record/yaml_codec.hpp"
#include "record/yaml_path.hpp"

// Internally tagged enums of the service protocol: an object whose tag key
// names the variant and whose other keys carry its data, or the array form
// [tag, data...]. The whole object is read before the variant is chosen, so
// the tag may stand anywhere; the chosen variant's data is then decoded from
// the values kept for its keys.
namespace tarnwell_service_ipc::tagged {

struct Variant {
  std::string_view tag;
  std::vector<std::string_view> data_keys;  // in declaration order
};

struct Spec {
  std::string_view enum_name;
  std::string_view tag_key;
  std::vector<Variant> variants;
  // The tag may also be the variant's position (only where the object is
  // decoded from a value already read).
  bool index_tags = false;
};

// The data values of the chosen variant, by key: the value already parsed,
// or, read from a text, the value's text itself (decoded only when asked, so
// a long text is copied once).
struct Member {
  std::string_view key;
  json::JsonValue value;
  std::string_view raw;
};

class Data {
 public:
  explicit Data(std::vector<Member> members) : members_(std::move(members)) {}

  // Decodes the value of `key`; a missing key fails with "missing field"
  // unless T is optional.
  template <class T>
  void get(std::string_view key, T& out) const {
    for (const Member& m : members_) {
      if (m.key != key) continue;
      if constexpr (std::is_same_v<T, std::string>) {
        // The first reading checked the text; without escapes it is the
        // value itself, so a long chunk is copied once and not scanned again.
        if (plain_string(m.raw)) {
          out.assign(m.raw.substr(1, m.raw.size() - 2));
          return;
        }
      }
      if (!m.raw.empty()) {
        json::TextReader reader(m.raw);
        json::Codec<T>::read(reader, out);
        return;
      }
      json::ValueReader reader(m.value, json::KeyOrder::AsStored);
      json::Codec<T>::read(reader, out);
      return;
    }
    if constexpr (!IsOptional<T>::value) throw json::DecodeFailure(fmt::format("missing field `{}`", key));
  }

 private:
  static bool plain_string(std::string_view raw) {
    return raw.size() >= 2 && raw.front() == '"' && raw.find('\\') == std::string_view::npos;
  }
  template <class U>
  struct IsOptional : std::false_type {};
  template <class U>
  struct IsOptional<std::optional<U>> : std::true_type {};

  std::vector<Member> members_;
};

namespace detail {

template <class Src>
std::size_t variant_of(Src& src, const Spec& spec, const json::JsonValue& tag) {
  if (tag.is_string()) {
    std::string_view text = tag.get_string();
    for (std::size_t i = 0; i < spec.variants.size(); ++i) {
      if (spec.variants[i].tag == text) return i;
    }
    std::vector<std::string_view> tags;
    for (const auto& v : spec.variants) tags.push_back(v.tag);
    src.fail(json::unknown_variant_message(text, tags.data(), tags.size()));
  }
  if (spec.index_tags && (tag.is_uint64() || tag.is_int64())) {
    const bool negative = tag.is_int64() && tag.get_int64() < 0;
    const std::uint64_t index = negative ? 0 : tag.to_number<std::uint64_t>();
    if (!negative && index < spec.variants.size()) return static_cast<std::size_t>(index);
    const std::string shown = negative ? std::to_string(tag.get_int64()) : std::to_string(index);
    src.fail(
        fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", shown, spec.variants.size()));
  }
  src.fail("invalid type: expected variant identifier");
}

// The variant's own spelling of a data key, or null for a key it does not have.
inline const std::string_view* data_key(const Variant& variant, std::string_view key) {
  for (const std::string_view& k : variant.data_keys) {
    if (k == key) return &k;
  }
  return nullptr;
}

// A value of a text keeps its text; one of a parsed value is copied.
template <class Src>
Member take_member(Src& src) {
  if constexpr (std::is_same_v<Src, json::TextReader>) {
    return Member{{}, {}, src.raw_value()};
  } else {
    return Member{{}, src.capture(), {}};
  }
}

// A failure inside a value's own text names its place in that text; the
// enclosing reader names the place in the reply instead.
inline std::string without_position(std::string message) {
  const std::size_t at = message.rfind(" at line ");
  if (at != std::string::npos) message.resize(at);
  return message;
}

template <class Src>
std::pair<std::size_t, Data> read_object(Src& src, const Spec& spec) {
  src.begin_object();
  std::optional<json::JsonValue> tag;
  std::vector<std::pair<std::string, Member>> members;
  std::string_view key;
  while (src.next_key(key)) {
    if (key == spec.tag_key) {
      if (tag) src.fail_at_key(fmt::format("duplicate field `{}`", spec.tag_key));
      tag = src.capture();
      continue;
    }
    std::string owned(key);
    members.emplace_back(std::move(owned), take_member(src));
  }
  if (!tag) src.fail(fmt::format("missing field `{}`", spec.tag_key));
  const std::size_t index = variant_of(src, spec, *tag);
  const Variant& variant = spec.variants[index];
  std::vector<Member> data;
  for (auto& [k, member] : members) {
    const std::string_view* stable = data_key(variant, k);
    if (stable == nullptr) continue;
    for (const Member& seen : data) {
      if (seen.key == k) src.fail(fmt::format("duplicate field `{}`", k));
    }
    member.key = *stable;
    data.push_back(std::move(member));
  }
  return {index, Data(std::move(data))};
}

template <class Src>
std::pair<std::size_t, Data> read_array(Src& src, const Spec& spec) {
  src.begin_array();
  if (!src.next_element())
    src.fail(fmt::format("invalid length 0, expected internally tagged enum {}", spec.enum_name));
  const std::size_t index = variant_of(src, spec, src.capture());
  const Variant& variant = spec.variants[index];
  std::vector<Member> data;
  for (std::size_t i = 0; i < variant.data_keys.size(); ++i) {
    if (!src.next_element()) {
      src.fail(fmt::format("invalid length {}, expected variant {} with {} elements", i + 1, variant.tag,
                           variant.data_keys.size() + 1));
    }
    Member member = take_member(src);
    member.key = variant.data_keys[i];
    data.push_back(std::move(member));
  }
  if (src.next_element()) src.fail_surplus_elements();
  return {index, Data(std::move(data))};
}

}  // namespace detail

// Reads one tagged value and hands the chosen variant's index and data to
// `build`, which decodes the data. Failures of the data are placed where the
// value ended.
template <class Src, class Build>
void read(Src& src, const Spec& spec, Build&& build) {
  const json::Token t = src.peek();
  if (t != json::Token::Object && t != json::Token::Array) {
    json::invalid_type(src, fmt::format("internally tagged enum {}", spec.enum_name));
  }
  auto [index, data] = t == json::Token::Object ? detail::read_object(src, spec) : detail::read_array(src, spec);
  try {
    build(index, data);
  } catch (const json::DecodeFailure& failure) {
    src.fail(detail::without_position(failure.what()));
  }
}

}  // namespace tarnwell_service_ipc::tagged

namespace tarnwell_service_ipc {

// A type decoded and written through a tagged::Spec.
template <class T>
concept TaggedEnum = requires(T t, const T& c, std::size_t i, const tagged::Data& d, json::Writer& w) {
  { T::tagged_spec() } -> std::same_as<const tagged::Spec&>;
  t.set(i, d);
  c.write_tagged(w);
};

}  // namespace tarnwell_service_ipc

namespace json {

template <tarnwell_service_ipc::TaggedEnum T>
struct Codec<T> {
  template <class Src>
  static void read(Src& src, T& out) {
    tarnwell_service_ipc::tagged::read(src, T::tagged_spec(),
                                       [&out](std::size_t variant, const auto& data) { out.set(variant, data); });
  }
  static void write(Writer& w, const T& v) { v.write_tagged(w); }
};

}  // namespace json

namespace declare {

// Protocol values are never declared to the front end; the record tables
// still ask every field for a shape.
template <tarnwell_service_ipc::TaggedEnum T>
struct Describe<T> {
  static DataType shape(TypeRegistry& r) { return json_value(r); }
};

}  // namespace declare

namespace tarnwell_service_ipc {

// Protocol values travel as JSON only; YAML, which the record tables also
// offer, goes through their JSON form.
template <class T>
struct YamlViaJson {
  static void read(const yaml::Node& node, T& out, record::YamlPath& path) {
    const json::JsonValue value = record::json_from_node(node);
    try {
      json::ValueReader reader(value, json::KeyOrder::AsStored);
      json::Codec<T>::read(reader, out);
    } catch (const json::DecodeFailure& failure) {
      record::yaml_fail(path, node, failure.what());
    }
  }
  static yaml::YamlValue write(const T& v) {
    std::string text;
    json::Writer w(text);
    json::Codec<T>::write(w, v);
    return record::yaml_from_json(json::parse(text).value());
  }
};

}  // namespace tarnwell_service_ipc

namespace record {
template <tarnwell_service_ipc::TaggedEnum T>
struct YamlCodec<T> : tarnwell_service_ipc::YamlViaJson<T> {};
}  // namespace record
