#pragma once

// The field tables of the proxy view's write-only records. One table per
// record drives both its JSON text and its front-end declaration:
//
//   const ViewTable<DelayHistory>& DelayHistory::view_table() {
//     static const ViewTable<DelayHistory> table{{"DelayHistory"},
//         {view_field<&DelayHistory::time>("time", "time"), view_field<&DelayHistory::delay>("delay", "delay")}};
//     return table;
//   }
//
// The view is only ever written, so nothing here reads JSON back.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "declare/registry.hpp"
#include "declare/rename.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "record/codecs.hpp"

namespace proxy_view {

inline constexpr std::string_view kModulePath = "tarnwell_proxy_view";

// How a field shows in the written object.
enum class Empty : std::uint8_t {
  Never,    // always written
  Omitted,  // an optional left out entirely while it holds no value
  Null,     // an optional always written, null while it holds no value
  Flatten,  // a record whose own keys are written in place of this field
};

template <class R>
struct ViewField {
  std::string_view name;  // in the program, snake_case
  std::string_view key;   // in JSON
  Empty empty = Empty::Never;
  // Given the key's written form, made once with the table.
  void (*write)(json::Writer&, const R&, std::string_view written_key) = nullptr;
  declare::DataType (*shape)(declare::TypeRegistry&) = nullptr;
  std::string written_key = json::written_key_text(key);
};

struct ViewRecordOptions {
  std::string_view name;
  std::string_view rename_all{};  // the declared key rule ("camelCase"); keys themselves are per field
};

template <class R>
class ViewTable {
 public:
  ViewTable(ViewRecordOptions options, std::vector<ViewField<R>> fields)
      : options_(options), fields_(std::move(fields)) {}

  // The record's keys and values, without the surrounding braces.
  void write_members(json::Writer& w, const R& r) const {
    for (const ViewField<R>& f : fields_) f.write(w, r, f.written_key);
  }
  void write(json::Writer& w, const R& r) const {
    w.begin_object();
    write_members(w, r);
    w.end_object();
  }

  declare::NamedType header() const {
    declare::NamedType t;
    t.name = std::string(options_.name);
    t.module_path = std::string(kModulePath);
    if (!options_.rename_all.empty()) {
      declare::set_attribute(t.attributes, declare::attr::kRenameAllSerialize, std::string(options_.rename_all));
      declare::set_attribute(t.attributes, declare::attr::kRenameAllDeserialize, std::string(options_.rename_all));
    }
    return t;
  }
  std::vector<declare::FieldDeclaration> field_declarations(declare::TypeRegistry& registry) const;
  declare::DataType shape(declare::TypeRegistry& registry) const {
    return declare::named_struct(field_declarations(registry));
  }

 private:
  ViewRecordOptions options_;
  std::vector<ViewField<R>> fields_;
};

template <class R>
concept HasViewTable = requires {
  { R::view_table() } -> std::same_as<const ViewTable<R>&>;
};

// A key in written form and its value; text, the most of a large view, in
// one step.
template <class T>
void write_member(json::Writer& w, std::string_view written_key, const T& value) {
  if constexpr (std::is_same_v<T, TriStr>) {
    w.member_string(written_key, value.view());
  } else {
    w.written_key(written_key);
    json::write_value(w, value);
  }
}

// One field: the member, its name in the program, its JSON key and how it
// shows while empty. Its declared shape is the member type's own.
template <auto Member>
ViewField<typename record::detail::MemberOf<Member>::Record> view_field(std::string_view name, std::string_view key,
                                                                        Empty empty = Empty::Never) {
  using R = typename record::detail::MemberOf<Member>::Record;
  using T = typename record::detail::MemberOf<Member>::Type;
  ViewField<R> f{name, key, empty, nullptr, &declare::shape_of<T>};
  if constexpr (record::detail::IsOptional<T>::value) {
    if (empty == Empty::Omitted) {
      f.write = [](json::Writer& w, const R& r, std::string_view k) {
        if (!(r.*Member).has_value()) return;
        write_member(w, k, *(r.*Member));
      };
      return f;
    }
  }
  if constexpr (HasViewTable<T>) {
    if (empty == Empty::Flatten) {
      f.write = [](json::Writer& w, const R& r, std::string_view) { T::view_table().write_members(w, r.*Member); };
      return f;
    }
  }
  f.write = [](json::Writer& w, const R& r, std::string_view k) { write_member(w, k, r.*Member); };
  return f;
}

template <class R>
std::vector<declare::FieldDeclaration> ViewTable<R>::field_declarations(declare::TypeRegistry& registry) const {
  namespace attr = declare::attr;
  std::vector<declare::FieldDeclaration> out;
  out.reserve(fields_.size());
  for (const ViewField<R>& f : fields_) {
    declare::Attributes a;
    const std::string ruled =
        options_.rename_all.empty() ? std::string(f.name) : declare::rename_field(options_.rename_all, f.name);
    if (f.empty != Empty::Flatten && f.key != ruled)
      declare::set_attribute(a, attr::kRenameSerialize, std::string(f.key));
    if (f.empty == Empty::Omitted || f.empty == Empty::Null) declare::set_attribute(a, attr::kNullable);
    if (f.empty == Empty::Omitted) declare::set_attribute(a, attr::kOmitWhenAbsent);
    if (f.empty == Empty::Flatten) declare::set_attribute(a, attr::kFlatten);
    out.push_back(declare::field(std::string(f.name), f.shape(registry), std::move(a)));
  }
  return out;
}

// A unit enumeration: each member's name in the program and its JSON text.
// A type exposes its table through a function found by argument-dependent
// lookup:  const UnitEnumTable<E>& view_enum(E);
template <class E>
struct UnitVariant {
  E value;
  std::string_view name;
  std::string_view text;
};

template <class E>
struct UnitEnumTable {
  std::string_view name;
  // The declared variant rule ("lowercase"); without one every variant
  // carries its JSON text as its own key.
  std::string_view rename_all;
  std::vector<UnitVariant<E>> variants;

  std::string_view text(E value) const {
    for (const UnitVariant<E>& v : variants) {
      if (v.value == value) return v.text;
    }
    return {};
  }
  declare::NamedType header() const;
  declare::DataType shape() const;
};

template <class E>
concept HasUnitEnum = requires(E e) {
  { view_enum(e) } -> std::same_as<const UnitEnumTable<E>&>;
};

template <class E>
declare::NamedType UnitEnumTable<E>::header() const {
  declare::NamedType t;
  t.name = std::string(name);
  t.module_path = std::string(kModulePath);
  if (!rename_all.empty()) {
    declare::set_attribute(t.attributes, declare::attr::kRenameAllSerialize, std::string(rename_all));
    declare::set_attribute(t.attributes, declare::attr::kRenameAllDeserialize, std::string(rename_all));
  }
  return t;
}

template <class E>
declare::DataType UnitEnumTable<E>::shape() const {
  declare::EnumShape e;
  for (const UnitVariant<E>& v : variants) {
    declare::VariantDeclaration d{std::string(v.name), {}, {}, std::nullopt};
    if (rename_all.empty()) {
      declare::set_attribute(d.attributes, declare::attr::kRenameSerialize, std::string(v.text));
      declare::set_attribute(d.attributes, declare::attr::kRenameDeserialize, std::string(v.text));
    }
    e.variants.push_back(std::move(d));
  }
  return declare::DataType{std::move(e)};
}

// A union written as one object that opens with `"kind": <variant text>`
// followed by the variant's own fields. A union type U holds
// `std::variant<...> variant` and names itself with `kName`; each variant
// type V gives `kName` (its name in the program), `kKind` and a view table.
template <class U>
concept TaggedUnion = requires(const U& u) {
  { U::kName } -> std::convertible_to<std::string_view>;
  u.variant.index();
};

inline constexpr std::string_view kTagKey = "kind";

// `{"kind":"<kind>"` as written, made once per variant type.
inline std::string tag_member_text(std::string_view kind) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key(kTagKey);
  w.string(kind);
  return out;
}

template <class V>
declare::VariantDeclaration variant_declaration(declare::TypeRegistry& registry) {
  declare::StructShape fields{declare::StructShape::Form::Named, V::view_table().field_declarations(registry)};
  return declare::VariantDeclaration{std::string(V::kName), std::move(fields), {}, std::nullopt};
}

template <class... Vs>
declare::DataType union_shape(declare::TypeRegistry& registry, const std::variant<Vs...>*) {
  declare::EnumShape e;
  (e.variants.push_back(variant_declaration<Vs>(registry)), ...);
  return declare::DataType{std::move(e)};
}

}  // namespace proxy_view

namespace json {

template <proxy_view::HasViewTable R>
struct Codec<R> {
  static void write(Writer& w, const R& v) { R::view_table().write(w, v); }
};

template <proxy_view::HasUnitEnum E>
struct Codec<E> {
  static void write(Writer& w, E v) { w.string(view_enum(v).text(v)); }
};

template <proxy_view::TaggedUnion U>
struct Codec<U> {
  static void write(Writer& w, const U& u) {
    std::visit(
        [&w](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          static const std::string tag = proxy_view::tag_member_text(V::kKind);
          w.begin_object_with(tag);
          V::view_table().write_members(w, v);
          w.end_object();
        },
        u.variant);
  }
};

}  // namespace json

namespace declare {

template <proxy_view::HasViewTable R>
struct Describe<R> {
  static NamedType header() { return R::view_table().header(); }
  static DataType build(TypeRegistry& r) { return R::view_table().shape(r); }
};

template <proxy_view::HasUnitEnum E>
struct Describe<E> {
  static NamedType header() { return view_enum(E{}).header(); }
  static DataType build(TypeRegistry&) { return view_enum(E{}).shape(); }
};

template <proxy_view::TaggedUnion U>
struct Describe<U> {
  static NamedType header() {
    NamedType t;
    t.name = std::string(U::kName);
    t.module_path = std::string(proxy_view::kModulePath);
    set_attribute(t.attributes, attr::kTag, std::string(proxy_view::kTagKey));
    set_attribute(t.attributes, attr::kRenameAllSerialize, "camelCase");
    set_attribute(t.attributes, attr::kRenameAllDeserialize, "camelCase");
    return t;
  }
  static DataType build(TypeRegistry& r) {
    return proxy_view::union_shape(r, static_cast<const decltype(U::variant)*>(nullptr));
  }
};

}  // namespace declare
