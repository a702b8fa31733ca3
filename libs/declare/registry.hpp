#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "declare/data_type.hpp"
#include "error/result.hpp"

namespace declare {

// A named declaration: shape plus what names and documents it.
struct NamedType {
  std::string name{};
  std::vector<std::string> doc{};  // documentation lines, each with its leading blank
  std::string module_path{};
  std::vector<std::string> generics{};
  std::optional<std::string> deprecation{};
  Attributes attributes{};          // container attributes
  std::optional<DataType> shape{};  // absent while the type's builder runs

  bool complete() const { return shape.has_value(); }
  // The doc lines joined by line breaks; absent without documentation.
  std::optional<std::string> doc_text() const;
};

// How a C++ type is declared. Named types give `header()` (name, doc,
// module path, generics, attributes) and `build(registry)` (the shape, which
// refers to other types through shape_of); unnamed forms (primitives,
// containers) give `shape(registry)` directly.
template <class T, class Enable = void>
struct Describe;

template <class T>
concept NamedDeclaration = requires(class TypeRegistry& r) {
  { Describe<T>::header() } -> std::same_as<NamedType>;
  { Describe<T>::build(r) } -> std::same_as<DataType>;
};

// The registry of named declarations, keyed by type identity, in the order
// in which they were first referenced.
class TypeRegistry {
 public:
  // A reference to T's declaration; the first call creates the entry and
  // runs T's builder once (a type that refers to itself meets its own
  // incomplete entry and gets a plain reference).
  template <class T>
  DataType reference_of(std::vector<DataType> generics = {}) {
    return reference(TypeId(typeid(T)), &Describe<T>::header, &Describe<T>::build, std::move(generics));
  }

  // Appends a reference to T to the list of explicit registrations.
  template <class T>
  void register_type() {
    explicit_.push_back(reference_of<T>());
  }

  DataType reference(TypeId id, NamedType (*header)(), DataType (*build)(TypeRegistry&),
                     std::vector<DataType> generics = {});

  const NamedType* find(TypeId id) const;
  NamedType* find(TypeId id);
  // The first entry, in registration order, with exactly this name.
  const NamedType* find_by_name(std::string_view name) const;
  const std::vector<TypeId>& order() const { return order_; }
  const std::vector<DataType>& explicit_types() const { return explicit_; }
  std::size_t size() const { return order_.size(); }

 private:
  std::unordered_map<TypeId, NamedType> entries_;
  std::vector<TypeId> order_;
  std::vector<DataType> explicit_;
};

// The shape of T: a reference for named types, the form itself otherwise.
template <class T>
DataType shape_of(TypeRegistry& registry) {
  if constexpr (NamedDeclaration<T>) {
    return registry.reference_of<T>();
  } else {
    return Describe<T>::shape(registry);
  }
}

namespace detail {
template <Primitive P>
struct PrimitiveDescribe {
  static DataType shape(TypeRegistry&) { return primitive(P); }
};
template <class I>
constexpr Primitive integer_primitive() {
  constexpr bool s = std::is_signed_v<I>;
  if constexpr (sizeof(I) == 1) return s ? Primitive::I8 : Primitive::U8;
  if constexpr (sizeof(I) == 2) return s ? Primitive::I16 : Primitive::U16;
  if constexpr (sizeof(I) == 4) return s ? Primitive::I32 : Primitive::U32;
  return s ? Primitive::I64 : Primitive::U64;
}
}  // namespace detail

template <>
struct Describe<bool> : detail::PrimitiveDescribe<Primitive::Bool> {};
template <>
struct Describe<double> : detail::PrimitiveDescribe<Primitive::F64> {};
template <>
struct Describe<float> : detail::PrimitiveDescribe<Primitive::F32> {};
template <>
struct Describe<std::string> : detail::PrimitiveDescribe<Primitive::String> {};
template <class I>
struct Describe<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>>
    : detail::PrimitiveDescribe<detail::integer_primitive<I>()> {};

template <class T>
struct Describe<std::optional<T>> {
  static DataType shape(TypeRegistry& r) { return nullable(shape_of<T>(r)); }
};
template <class T>
struct Describe<std::vector<T>> {
  static DataType shape(TypeRegistry& r) { return list(shape_of<T>(r)); }
};
// Maps are declared with their key's shape; text keys of any type whose own
// declaration is a string (TriStr) come out as string keys.
template <class K, class V, class C, class A>
struct Describe<std::map<K, V, C, A>> {
  static DataType shape(TypeRegistry& r) { return map(shape_of<K>(r), shape_of<V>(r)); }
};
template <class K, class V, class H, class E, class A>
struct Describe<std::unordered_map<K, V, H, E, A>> {
  static DataType shape(TypeRegistry& r) { return map(shape_of<K>(r), shape_of<V>(r)); }
};

// Built-in generic forms: `Result` (variants Ok(T) and Err(E)), the shared
// and boxed holders (transparent: the record itself), and the shell's
// channel (parameter TSend) through which a command streams values.
DataType result_of(TypeRegistry& registry, DataType ok, DataType err);
DataType shared_of(TypeRegistry& registry, DataType inner);
DataType boxed_of(TypeRegistry& registry, DataType inner);
DataType channel_of(TypeRegistry& registry, DataType message);

// Special mappings of app_lib::ipc: `JsonValue` (untagged enum Null, Bool,
// Number, String, Array, Object), and `YamlMapping` / `YamlValue` declared as
// transparent records whose one field is overridden to a map of JsonValue or
// to JsonValue.
DataType json_value(TypeRegistry& registry);
DataType yaml_mapping(TypeRegistry& registry);
DataType yaml_value(TypeRegistry& registry);
TypeId json_value_id();

// Copies the named fields of the first declaration called `name`
// ("PlatformKestrinFields"); any other shape, or no such declaration, is an
// internal error.
Result<std::vector<FieldDeclaration>> named_fields_of(const TypeRegistry& registry, std::string_view name);

// For every complete declaration named `target` ("IKestrin") that is a record
// with named fields: drops each field whose key equals a platform field's key,
// then appends copies of all platform fields in their order.
void merge_platform_fields(TypeRegistry& registry, const std::vector<FieldDeclaration>& platform_fields,
                           std::string_view target = "IKestrin");

}  // namespace declare
