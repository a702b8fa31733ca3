/*
 * Reads, writes and deletes registry values under a key named by root, path, access and view.
 * Opening or creating a Key only proves that it can be reached: the system handle is closed again,
 * and each later call opens the key anew with the same access and view. A key deleted in between
 * therefore shows up as an error of the later call. Text is converted between narrow strings and
 * wide units on the way in and out.
 */
#include "platform/registry.hpp"

#include <windows.h>

#include <cstring>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::registry {
namespace {

HKEY root_key(Root root) { return root == Root::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

std::string_view root_name(Root root) { return root == Root::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

// Native adds no flag and leaves the choice to the system: on 64-bit Windows a 32-bit program then
// sees the 32-bit view and a 64-bit program the 64-bit one.
REGSAM view_flag(View view) {
  switch (view) {
    case View::Bits64:
      return KEY_WOW64_64KEY;
    case View::Bits32:
      return KEY_WOW64_32KEY;
    case View::Native:
      break;
  }
  return 0;
}

// Registry functions return their code rather than setting the thread's last error, so it has to
// be passed in.
Error key_error(LSTATUS code, Root root, std::string_view path) {
  return windows_impl::win_error(static_cast<std::uint32_t>(code),
                                 fmt::format("failed to open registry key {}\\{}", root_name(root), path));
}

// The key's handle for one call, closed after it.
class OpenKey {
 public:
  OpenKey() = default;
  // Not copyable, since two copies would close the same handle twice.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    // Still null when the open failed, and then there is nothing to close.
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A multi-string's units: each text and its NUL, and one more NUL.
std::wstring multi_string(const std::vector<std::string>& texts) {
  // The texts "a" and "bc" become a, NUL, b, c, NUL, NUL: six units. An empty list is a single
  // NUL.
  std::wstring units;
  for (const std::string& text : texts) {
    units += windows_impl::wide(text);
    units += L'\0';
  }
  units += L'\0';
  return units;
}

// Drops all trailing NULs, then cuts at those that remain: a, NUL, b, c, NUL, NUL gives "a" and
// "bc". Data stored without its closing NULs reads the same. An empty text in the middle is kept,
// one at the end is lost.
std::vector<std::string> split_multi_string(std::wstring_view units) {
  std::vector<std::string> texts;
  // The last NUL ends the list; a list that is only that is empty.
  while (!units.empty() && units.back() == L'\0') units.remove_suffix(1);
  if (units.empty()) return texts;
  for (std::size_t start = 0;;) {
    std::size_t end = units.find(L'\0', start);
    texts.push_back(windows_impl::narrow(units.substr(start, end == std::wstring_view::npos ? end : end - start)));
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return texts;
}

// The view points into data and must not outlive it. The division drops an odd last byte, so 7
// bytes give 3 units.
std::wstring_view text_units(const std::vector<std::uint8_t>& data) {
  std::wstring_view units(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  return units;
}

// Stored text may lack its NUL or end in several, so any number of them is removed, including
// none.
std::wstring_view without_terminator(std::wstring_view units) {
  while (!units.empty() && units.back() == L'\0') units.remove_suffix(1);
  return units;
}

}  // namespace

bool Key::may(Access right) const {
  return (static_cast<std::uint32_t>(access_) & static_cast<std::uint32_t>(right)) != 0;
}

Result<Key> Key::open(Root root, std::string_view path, Access access, View view) {
  OpenKey key;
  LSTATUS code = ::RegOpenKeyExW(root_key(root), windows_impl::wide(path).c_str(), 0,
                                 static_cast<REGSAM>(access) | view_flag(view), key.out());
  if (code != ERROR_SUCCESS) return key_error(code, root, path);
  Key opened(root, std::string(path), access);
  // The view must be kept with the key: later calls open it again by path, and without the view
  // they could reach a different key.
  opened.view_ = view;
  return opened;
}

Result<Key> Key::create(Root root, std::string_view path, Access access, View view) {
  OpenKey key;
  // An existing key is opened rather than refused, and missing parents along the path are created
  // too. REG_OPTION_NON_VOLATILE keeps the key across a restart of the system.
  LSTATUS code =
      ::RegCreateKeyExW(root_key(root), windows_impl::wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        static_cast<REGSAM>(access) | view_flag(view), nullptr, key.out(), nullptr);
  if (code != ERROR_SUCCESS) {
    return windows_impl::win_error(static_cast<std::uint32_t>(code),
                                   fmt::format("failed to create registry key {}\\{}", root_name(root), path));
  }
  Key created(root, std::string(path), access);
  created.view_ = view;
  return created;
}

Result<Value> Key::get_value(std::string_view name) const {
  OpenKey key;
  LSTATUS code = ::RegOpenKeyExW(root_key(root_), windows_impl::wide(path_).c_str(), 0,
                                 static_cast<REGSAM>(access_) | view_flag(view_), key.out());
  if (code != ERROR_SUCCESS) return key_error(code, root_, path_);
  std::wstring wide_name = windows_impl::wide(name);
  auto fail = [&](LSTATUS status) {
    return windows_impl::win_error(static_cast<std::uint32_t>(status),
                                   fmt::format("failed to read registry value {}", name));
  };
  std::vector<std::uint8_t> data;
  DWORD type = 0;
  // The value may grow between the size query and the read.
  for (;;) {
    // The first pass has no buffer and only learns the size; later passes read. For a DWORD the
    // query answers 4, the buffer becomes 6 bytes, and the read sets size back to 4, to which the
    // data is then cut.
    DWORD size = static_cast<DWORD>(data.size());
    code =
        ::RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    if (code == ERROR_SUCCESS && !data.empty()) {
      data.resize(size);
      break;
    }
    // A value without data leaves the buffer empty. It then reads as an empty text or list, while
    // a number is refused by the size checks below.
    if (code == ERROR_SUCCESS && size == 0) break;
    // ERROR_MORE_DATA means the value outgrew the buffer; size then holds the new need, and the
    // loop goes round again.
    if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA) return fail(code);
    data.resize(size + sizeof(wchar_t));
  }
  switch (type) {
    case REG_DWORD: {
      // A size that does not fit the type leads to the error at the end, so a damaged number is
      // not returned as a value.
      if (data.size() != sizeof(std::uint32_t)) break;
      std::uint32_t number = 0;
      std::memcpy(&number, data.data(), sizeof(number));
      return Value::dword(number);
    }
    case REG_QWORD: {
      if (data.size() != sizeof(std::uint64_t)) break;
      std::uint64_t number = 0;
      std::memcpy(&number, data.data(), sizeof(number));
      return Value::qword(number);
    }
    case REG_SZ:
      return Value::sz(windows_impl::narrow(without_terminator(text_units(data))));
    case REG_EXPAND_SZ:
      return Value::expand_sz(windows_impl::narrow(without_terminator(text_units(data))));
    case REG_MULTI_SZ:
      return Value::multi_sz(split_multi_string(text_units(data)));
    default:
      break;
  }
  return Error(fmt::format("registry value {} has type {}, which is not read here", name, type));
}

Status Key::set_value(std::string_view name, const Value& value) {
  OpenKey key;
  LSTATUS code = ::RegOpenKeyExW(root_key(root_), windows_impl::wide(path_).c_str(), 0,
                                 static_cast<REGSAM>(access_) | view_flag(view_), key.out());
  if (code != ERROR_SUCCESS) return key_error(code, root_, path_);
  std::wstring wide_name = windows_impl::wide(name);
  auto put = [&](DWORD type, const void* bytes, std::size_t size) {
    return ::RegSetValueExW(key.get(), wide_name.c_str(), 0, type, static_cast<const BYTE*>(bytes),
                            static_cast<DWORD>(size));
  };
  switch (value.type) {
    case ValueType::Dword: {
      auto number = static_cast<std::uint32_t>(value.number);
      code = put(REG_DWORD, &number, sizeof(number));
      break;
    }
    case ValueType::Qword:
      code = put(REG_QWORD, &value.number, sizeof(value.number));
      break;
    case ValueType::Sz:
    case ValueType::ExpandSz: {
      std::wstring text = windows_impl::wide(value.text);
      // The size is in bytes and counts the NUL: "abc" is stored as (3 + 1) * 2 = 8 bytes.
      code =
          put(value.type == ValueType::Sz ? REG_SZ : REG_EXPAND_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      break;
    }
    case ValueType::MultiSz: {
      std::wstring units = multi_string(value.texts);
      // multi_string has already added the closing NULs, so nothing is added to the size here.
      code = put(REG_MULTI_SZ, units.data(), units.size() * sizeof(wchar_t));
      break;
    }
  }
  if (code != ERROR_SUCCESS) {
    return windows_impl::win_error(static_cast<std::uint32_t>(code),
                                   fmt::format("failed to set registry value {}", name));
  }
  return {};
}

Status Key::delete_value(std::string_view name) {
  OpenKey key;
  LSTATUS code = ::RegOpenKeyExW(root_key(root_), windows_impl::wide(path_).c_str(), 0,
                                 static_cast<REGSAM>(access_) | view_flag(view_), key.out());
  if (code != ERROR_SUCCESS) return key_error(code, root_, path_);
  // Deleting a value that does not exist is an error as well, so a caller that doesn't mind must
  // check the code.
  code = ::RegDeleteValueW(key.get(), windows_impl::wide(name).c_str());
  if (code != ERROR_SUCCESS) {
    return windows_impl::win_error(static_cast<std::uint32_t>(code),
                                   fmt::format("failed to delete registry value {}", name));
  }
  return {};
}

}  // namespace platform::registry
