#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "mihomo-control/models/closed_enum.hpp"
#include "mihomo-control/models/declaration.hpp"
#include "mihomo-control/models/declaration_kinds.hpp"
#include "mihomo-control/models/open_enum.hpp"
#include "mihomo-control/models/record_table.hpp"

// Declarations derived from the same tables that drive the JSON forms.
namespace mihomo {
namespace declared_detail {

template <class T, class Enable = void>
struct DeclaredType;

template <>
struct DeclaredType<bool> {
  static std::string text(const ExportSettings&, bool) { return "boolean"; }
  static void refer(std::vector<std::string>&) {}
};

template <>
struct DeclaredType<std::string> {
  static std::string text(const ExportSettings&, bool) { return "string"; }
  static void refer(std::vector<std::string>&) {}
};

// 64-bit integers take the large-integer text unless declared plain.
template <class I>
struct DeclaredType<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static std::string text(const ExportSettings& settings, bool plain_number) {
    return sizeof(I) == 8 && !plain_number ? settings.large_integer_type : "number";
  }
  static void refer(std::vector<std::string>&) {}
};

template <class T>
struct DeclaredType<std::optional<T>> : DeclaredType<T> {};

template <class T>
struct DeclaredType<std::vector<T>> {
  static std::string text(const ExportSettings& settings, bool plain_number) {
    return "Array<" + DeclaredType<T>::text(settings, plain_number) + ">";
  }
  static void refer(std::vector<std::string>& names) { DeclaredType<T>::refer(names); }
};

template <class T, class Less>
struct DeclaredType<std::map<std::string, T, Less>> {
  static std::string text(const ExportSettings& settings, bool plain_number) {
    return map_type_text(DeclaredType<T>::text(settings, plain_number), settings);
  }
  static void refer(std::vector<std::string>& names) { DeclaredType<T>::refer(names); }
};

inline void refer_to(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Another declared type, referred to by name.
template <class Named>
struct NamedType {
  static std::string text(const ExportSettings&, bool) { return std::string(Named::kName); }
  static void refer(std::vector<std::string>& names) { refer_to(names, Named::kName); }
};

template <class Traits>
struct DeclaredType<OpenEnum<Traits>> : NamedType<Traits> {};
template <class Traits>
struct DeclaredType<ClosedEnum<Traits>> : NamedType<Traits> {};
template <TabledRecord R>
struct DeclaredType<R> : NamedType<RecordTable<R>> {};

template <class M>
struct MemberType;
template <class R, class M>
struct MemberType<M R::*> {
  using type = M;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// An absent optional written as null is declared "T | null"; one left out
// is declared "key?: T".
template <class Field>
DeclaredField declared_field(const Field& field) {
  using Value = typename MemberType<std::remove_cv_t<decltype(Field::kMember)>>::type;
  const bool marked = kIsOptional<Value> && field.absent == Absent::kSkipped;
  const bool nullable = kIsOptional<Value> && field.absent == Absent::kNull;
  const bool plain = field.declared == Declared::kPlainNumber;
  return {std::string(field.write_key), marked, [nullable, plain](const ExportSettings& settings) {
            std::string text = DeclaredType<Value>::text(settings, plain);
            return nullable ? text + " | null" : text;
          }};
}

template <class R, std::size_t... I>
std::vector<DeclaredField> declared_fields(std::index_sequence<I...>) {
  return {declared_field(std::get<I>(RecordTable<R>::kFields))...};
}

template <class R, std::size_t... I>
std::vector<std::string> referred_types(std::index_sequence<I...>) {
  std::vector<std::string> names;
  (DeclaredType<typename MemberType<std::remove_cv_t<
       decltype(std::tuple_element_t<I, std::remove_cv_t<decltype(RecordTable<R>::kFields)>>::
                    kMember)>>::type>::refer(names),
   ...);
  if constexpr (OpenRecord<R>) refer_to(names, "JsonValue");
  return names;
}

}  // namespace declared_detail

// The declaration of a tabled record; `doc` holds its documentation lines.
template <TabledRecord R>
std::unique_ptr<TypeDeclaration> record_declaration(std::vector<std::string_view> doc = {}) {
  constexpr auto kIndices = std::make_index_sequence<kFieldCount<R>>();
  return std::make_unique<RecordDeclaration>(std::string(RecordTable<R>::kName), std::move(doc),
                                             declared_detail::declared_fields<R>(kIndices),
                                             OpenRecord<R>,
                                             declared_detail::referred_types<R>(kIndices));
}

template <class Traits>
std::unique_ptr<TypeDeclaration> enum_declaration(const OpenEnum<Traits>&,
                                                  std::vector<std::string_view> doc = {}) {
  const auto& names = OpenEnum<Traits>::member_names();
  return std::make_unique<EnumDeclaration>(
      std::string(Traits::kName), std::move(doc),
      std::vector<std::string_view>(names.begin(), names.end()), true);
}

template <class Traits>
std::unique_ptr<TypeDeclaration> enum_declaration(const ClosedEnum<Traits>&,
                                                  std::vector<std::string_view> doc = {}) {
  const auto& names = ClosedEnum<Traits>::member_names();
  return std::make_unique<EnumDeclaration>(
      std::string(Traits::kName), std::move(doc),
      std::vector<std::string_view>(names.begin(), names.end()), false);
}

}  // namespace mihomo
