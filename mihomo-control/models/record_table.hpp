#pragma once

#include <string_view>
#include <tuple>

// The field table of a record of the core API: one table per record drives
// its JSON reading and writing and its front-end declaration.
namespace mihomo {

// How an optional field is written while it holds no value.
enum class Absent {
  kNull,     // "key":null
  kSkipped,  // the key is left out
};

// The front end's declaration of a field, where it differs from its type.
enum class Declared {
  kOwnType,
  kPlainNumber,  // a 64-bit integer the front end declares as `number`
};

template <auto Member>
struct Field {
  static constexpr auto kMember = Member;
  std::string_view read_key;   // as the core writes it
  std::string_view write_key;  // as the front end reads it
  Absent absent = Absent::kNull;
  Declared declared = Declared::kOwnType;
};

template <auto Member>
constexpr Field<Member> field(std::string_view key, Absent absent = Absent::kNull,
                              Declared declared = Declared::kOwnType) {
  return {key, key, absent, declared};
}

// A field whose core key differs from the front end's.
template <auto Member>
constexpr Field<Member> renamed(std::string_view read_key, std::string_view write_key,
                                Absent absent = Absent::kNull,
                                Declared declared = Declared::kOwnType) {
  return {read_key, write_key, absent, declared};
}

// Specialised per record with:
//   static constexpr std::string_view kName;  // named in failures: "struct Proxy"
//   static constexpr auto kFields = std::make_tuple(field<&R::member>("key"), ...);
// and, for a record that keeps the members it does not know,
//   static constexpr auto kExtraMembers = &R::extra_members;
// A record without kExtraMembers skips unknown members and is also read from
// an array of its field values in order.
template <class R>
struct RecordTable;

template <class R>
concept TabledRecord = requires {
  RecordTable<R>::kFields;
};

template <class R>
concept OpenRecord = TabledRecord<R> && requires {
  RecordTable<R>::kExtraMembers;
};

template <class R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(RecordTable<R>::kFields)>;

}  // namespace mihomo
