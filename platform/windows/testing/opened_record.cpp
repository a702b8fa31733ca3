#include "platform/testing/opened_record.hpp"

#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/testing/record_lines.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;
using windows_impl::wide;

// Wine's classes root is the machine's alone (it reads no user classes), and
// the test's prefix is its own, so the handler goes there.
constexpr const wchar_t* kClasses = L"Software\\Classes\\";

// A key's default value as it was, put back at the end.
class DefaultValue {
 public:
  static Result<DefaultValue> set(const std::wstring& key, const std::wstring& value) {
    DefaultValue entry(key);
    HKEY handle = nullptr;
    LSTATUS opened = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.key_.c_str(), 0, nullptr, 0,
                                       KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (opened != ERROR_SUCCESS) return windows_impl::win_error(opened, "failed to create the handler's key");
    std::wstring old(1024, L'\0');
    DWORD size = static_cast<DWORD>(old.size() * sizeof(wchar_t));
    DWORD type = 0;
    if (::RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old.data()), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      old.resize(wcsnlen(old.c_str(), size / sizeof(wchar_t)));
      entry.old_ = std::move(old);
    }
    LSTATUS written = ::RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    if (written != ERROR_SUCCESS) return windows_impl::win_error(written, "failed to register the handler");
    return entry;
  }
  DefaultValue(DefaultValue&& other) noexcept : key_(std::move(other.key_)), old_(std::move(other.old_)) {
    other.key_.clear();
  }
  DefaultValue(const DefaultValue&) = delete;
  DefaultValue& operator=(const DefaultValue&) = delete;
  DefaultValue& operator=(DefaultValue&&) = delete;
  ~DefaultValue() {
    if (key_.empty()) return;
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
    if (old_) {
      ::RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old_->c_str()),
                       static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
    } else {
      ::RegDeleteValueW(handle, nullptr);
    }
    ::RegCloseKey(handle);
  }

 private:
  explicit DefaultValue(const std::wstring& key) : key_(kClasses + key) {}

  std::wstring key_;
  std::optional<std::wstring> old_;
};

class HandlerRecord final : public OpenedRecord {
 public:
  explicit HandlerRecord(fs::path record) : record_(std::move(record)) {}
  ~HandlerRecord() override {
    // The registrations go first, then the record.
    entries_.clear();
    std::error_code ignored;
    fs::remove(record_, ignored);
  }
  Status add(const std::wstring& key, const std::wstring& value) {
    QN_TRY(DefaultValue entry, DefaultValue::set(key, value));
    entries_.push_back(std::move(entry));
    return Status{};
  }
  std::vector<std::string> lines(std::size_t count, std::chrono::milliseconds bound) const override {
    return record_lines(record_, count, bound);
  }

 private:
  fs::path record_;
  std::vector<DefaultValue> entries_;
};

}  // namespace

Result<std::unique_ptr<OpenedRecord>> OpenedRecord::start(const std::vector<std::string>& extensions,
                                                          const std::vector<std::string>& schemes) {
  std::error_code ec;
  fs::path opener = fs::absolute(fs::path(DESKTOP_OPENER_STANDIN), ec).make_preferred();
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) return Error(fmt::format("no temporary folder for the opened record: {}", ec.message()));
  fs::path record = temp / fmt::format("quenor-opened-{}.txt", ::GetCurrentProcessId());
  fs::remove(record, ec);
  const std::wstring command = L"\"" + opener.wstring() + L"\" \"" + record.wstring() + L"\" \"%1\"";
  auto handler = std::make_unique<HandlerRecord>(record);
  QN_CHECK(handler->add(L"Folder\\shell\\explore\\command", command));
  for (const std::string& extension : extensions) {
    const std::wstring type = L"QuenorOpened." + wide(extension);
    QN_CHECK(handler->add(L"." + wide(extension), type));
    QN_CHECK(handler->add(type + L"\\shell\\open\\command", command));
  }
  for (const std::string& scheme : schemes) {
    QN_CHECK(handler->add(wide(scheme), L"URL:" + wide(scheme)));
    QN_CHECK(handler->add(wide(scheme) + L"\\shell\\open\\command", command));
  }
  return std::unique_ptr<OpenedRecord>(std::move(handler));
}

}  // namespace platform::testing
