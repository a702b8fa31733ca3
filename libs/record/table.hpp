#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "declare/registry.hpp"
#include "json/codec.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/value_reader.hpp"
#include "json/writer.hpp"
#include "record/yaml_codec.hpp"
#include "record/yaml_path.hpp"
#include "yaml/document.hpp"
#include "yaml/value.hpp"

namespace record {

// What a field gets when its key is missing from an object (or its position
// from the end of an array read positionally).
enum class Missing {
  Fail,     // "missing field `k`" / "invalid length i, expected struct R with n elements"
  Absent,   // unset in an object; an array must still hold the position (null for unset)
  Default,  // its default, in objects and arrays alike
};

// When a field is written (JSON and YAML alike).
enum class Write {
  Always,      // an unset optional is written as null
  OmitAbsent,  // left out while an optional is unset
  OmitEmpty,   // left out while a list or map is empty
  Never,       // read, but never written
};

struct FieldOptions {
  std::string_view write_key{};      // key of the written JSON form; empty: the read key
  std::string_view name{};           // name in the program, for declarations; empty: the read key
  std::optional<Missing> missing{};  // unset: Default in a defaults record, else Absent for
                                     // optional members and Fail for the others
  Write write = Write::Always;
  std::string_view doc{};                                           // declaration doc, with its leading blank
  declare::DataType (*declared)(declare::TypeRegistry&) = nullptr;  // declared shape in place of the field's own
};

struct RecordOptions {
  std::string_view name{};  // failures name "struct {name}"
  std::string_view module_path{};
  std::vector<std::string_view> doc{};  // declaration doc lines, each with its leading blank
  bool defaults = false;                // every missing field takes its default
  bool array_form = true;               // also readable from an array of the values in field order
  std::string_view rename_all{};        // declared renaming rule (keys themselves are given per field)
};

// The default codec of a member: JSON by json::Codec, YAML by YamlCodec,
// declaration by declare::Describe. A field may name its own codec with the
// same five functions (the WebDAV texts do, for their encryption).
template <class T>
struct DefaultCodec {
  template <class Src>
  static void read_json(Src& src, T& out) {
    json::Codec<T>::read(src, out);
  }
  static void write_json(json::Writer& w, const T& v) { json::Codec<T>::write(w, v); }
  static void read_yaml(const yaml::Node& node, T& out, YamlPath& path) { YamlCodec<T>::read(node, out, path); }
  static yaml::YamlValue write_yaml(const T& v) { return YamlCodec<T>::write(v); }
  static declare::DataType shape(declare::TypeRegistry& r) { return declare::shape_of<T>(r); }
};

template <class R>
struct Field {
  std::string_view key;
  std::string_view write_key;
  FieldOptions options;
  bool optional_member = false;
  Missing missing = Missing::Fail;
  void (*read_text)(json::TextReader&, R&) = nullptr;
  void (*read_value)(json::ValueReader&, R&) = nullptr;
  void (*write_json)(json::Writer&, const R&) = nullptr;
  void (*read_yaml)(const yaml::Node&, R&, YamlPath&) = nullptr;
  yaml::YamlValue (*write_yaml)(const R&) = nullptr;
  bool (*skip_write)(const R&, Write) = nullptr;
  declare::DataType (*shape)(declare::TypeRegistry&) = nullptr;
};

// The member that keeps the keys a record does not name (the catch-all map).
template <class R>
struct CatchAll {
  std::string_view name;
  json::JsonObject& (*access)(R&);
  const json::JsonObject& (*view)(const R&);
};

namespace detail {

template <auto Member>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
  using Record = R;
  using Type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept HasEmpty = requires(const T& v) {
  v.empty();
};

template <class T>
bool should_skip(const T& v, Write w) {
  switch (w) {
    case Write::Always:
      return false;
    case Write::Never:
      return true;
    case Write::OmitAbsent:
      if constexpr (IsOptional<T>::value) return !v.has_value();
      return false;
    case Write::OmitEmpty:
      if constexpr (HasEmpty<T>) return v.empty();
      return false;
  }
  return false;
}

std::uint32_t key_hash(std::string_view key);

}  // namespace detail

// One field of a record: the member, its read key (JSON and YAML) and options.
template <auto Member, class Codec = DefaultCodec<typename detail::MemberOf<Member>::Type>>
Field<typename detail::MemberOf<Member>::Record> field(std::string_view key, FieldOptions options = {}) {
  using R = typename detail::MemberOf<Member>::Record;
  using T = typename detail::MemberOf<Member>::Type;
  Field<R> f;
  f.key = key;
  f.write_key = options.write_key.empty() ? key : options.write_key;
  f.options = options;
  f.optional_member = detail::IsOptional<T>::value;
  f.read_text = [](json::TextReader& src, R& r) { Codec::read_json(src, r.*Member); };
  f.read_value = [](json::ValueReader& src, R& r) { Codec::read_json(src, r.*Member); };
  f.write_json = [](json::Writer& w, const R& r) { Codec::write_json(w, r.*Member); };
  f.read_yaml = [](const yaml::Node& node, R& r, YamlPath& path) { Codec::read_yaml(node, r.*Member, path); };
  f.write_yaml = [](const R& r) { return Codec::write_yaml(r.*Member); };
  f.skip_write = [](const R& r, Write w) { return detail::should_skip(r.*Member, w); };
  f.shape = &Codec::shape;
  return f;
}

// Keeps every unnamed key of an object, with its value, in this member.
template <auto Member>
CatchAll<typename detail::MemberOf<Member>::Record> catch_all(std::string_view name) {
  using R = typename detail::MemberOf<Member>::Record;
  static_assert(std::is_same_v<typename detail::MemberOf<Member>::Type, json::JsonObject>);
  return CatchAll<R>{name, [](R& r) -> json::JsonObject& { return r.*Member; },
                     [](const R& r) -> const json::JsonObject& { return r.*Member; }};
}

// The table of one record type: drives its JSON reading and writing, its
// YAML reading and writing and its declaration. A record type exposes it as
//   static const record::Table<R>& record_table();
template <class R>
class Table {
 public:
  static constexpr std::size_t kMaxFields = 256;

  Table(RecordOptions options, std::vector<Field<R>> fields, std::optional<CatchAll<R>> catch_all = std::nullopt);

  std::string_view name() const { return options_.name; }
  const std::string& expected() const { return expected_; }  // "struct R"
  const std::vector<Field<R>>& fields() const { return fields_; }
  const RecordOptions& options() const { return options_; }
  const std::optional<CatchAll<R>>& catch_all() const { return catch_all_; }
  int index_of(std::string_view key) const;

  template <class Src>
  void read_json(Src& src, R& out) const;
  void write_json(json::Writer& w, const R& r) const;
  void read_yaml(const yaml::Node& node, R& out, YamlPath& path) const;
  yaml::YamlValue write_yaml(const R& r) const;
  declare::NamedType header() const;
  declare::DataType shape(declare::TypeRegistry& registry) const;

 private:
  template <class Src>
  void read_object(Src& src, R& out) const;
  template <class Src>
  void read_array(Src& src, R& out) const;
  template <class Src>
  static void read_field(const Field<R>& f, Src& src, R& out);
  void read_yaml_mapping(const yaml::Node& node, R& out, YamlPath& path) const;
  bool skipped(const Field<R>& f, const R& r) const { return f.skip_write(r, f.options.write); }

  RecordOptions options_;
  std::vector<Field<R>> fields_;
  std::optional<CatchAll<R>> catch_all_;
  std::string expected_;
  std::string length_expected_;  // "struct R with n elements"
  std::vector<std::int16_t> slots_;
};

template <class R>
concept HasTable = requires {
  { R::record_table() } -> std::same_as<const Table<R>&>;
};

}  // namespace record

#include "record/table_impl.hpp"
