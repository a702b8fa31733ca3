#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// The registry as the client uses it: keys under a root, holding named,
// typed values. Failures carry the Win32 code (platform::SystemError):
// ERROR_FILE_NOT_FOUND (2) for a missing key or value, ERROR_ACCESS_DENIED
// (5) for an operation the key was not opened for. Here the hive of each root
// is a file under the platform root (registry/<root>.json), replaced in one
// step on every change, so other processes see the old or the new hive.
namespace platform::registry {

enum class Root { CurrentUser, LocalMachine };

// The REG_* type numbers.
enum class ValueType : std::uint32_t { Sz = 1, ExpandSz = 2, Dword = 4, MultiSz = 7, Qword = 11 };

struct Value {
  ValueType type = ValueType::Sz;
  std::uint64_t number = 0;        // Dword, Qword
  std::string text;                // Sz, ExpandSz
  std::vector<std::string> texts;  // MultiSz

  static Value dword(std::uint32_t v) { return {ValueType::Dword, v, {}, {}}; }
  static Value qword(std::uint64_t v) { return {ValueType::Qword, v, {}, {}}; }
  static Value sz(std::string v) { return {ValueType::Sz, 0, std::move(v), {}}; }
  static Value expand_sz(std::string v) { return {ValueType::ExpandSz, 0, std::move(v), {}}; }
  static Value multi_sz(std::vector<std::string> v) { return {ValueType::MultiSz, 0, {}, std::move(v)}; }
  bool operator==(const Value&) const = default;
};

// The rights a key is opened with: KEY_QUERY_VALUE and KEY_SET_VALUE.
enum class Access : std::uint32_t { Query = 0x1, SetValue = 0x2, QueryAndSet = 0x3 };

// The registry view a key is opened in (KEY_WOW64_64KEY, KEY_WOW64_32KEY).
// The 32-bit view of HKEY_LOCAL_MACHINE keeps its "Software" below
// "Software\\WOW6432Node", as 64-bit Windows redirects it.
enum class View { Native, Bits64, Bits32 };

// An open key. Key paths and value names compare without regard to ASCII
// case, as Windows compares them; the case first given is kept.
class Key {
 public:
  // An existing key; ERROR_FILE_NOT_FOUND when it is missing.
  static Result<Key> open(Root root, std::string_view path, Access access, View view = View::Native);
  // The key, created with its missing parents when needed.
  static Result<Key> create(Root root, std::string_view path, Access access, View view = View::Native);

  // ERROR_FILE_NOT_FOUND when the value (or meanwhile the key) is missing.
  Result<Value> get_value(std::string_view name) const;
  Status set_value(std::string_view name, const Value& value);
  // ERROR_FILE_NOT_FOUND when the value is missing.
  Status delete_value(std::string_view name);

 private:
  Key(Root root, std::string path, Access access) : root_(root), path_(std::move(path)), access_(access) {}
  bool may(Access right) const;

  Root root_;
  std::string path_;
  Access access_;
  View view_ = View::Native;  // the view each call opens the key in, where views are real
};

}  // namespace platform::registry
