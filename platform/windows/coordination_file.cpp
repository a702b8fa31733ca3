#include "platform/coordination_file.hpp"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/sid.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

// Full access for the system, the administrators and the owner; read for
// every signed-in user.
constexpr std::string_view kLockFileSddl = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;GR;;;AU)";
constexpr DWORD kNameSurrogateBit = 0x20000000;

HANDLE file_handle(int value) { return windows_impl::int_handle(value); }

// The entry's kind from its attributes and, for a reparse point, its tag.
Result<EntryInfo> handle_info(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info))
    return windows_impl::last_error("failed to read the file information");
  EntryInfo entry;
  entry.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag))) {
      return windows_impl::last_error("failed to read the reparse tag");
    }
    entry.name_surrogate = (tag.ReparseTag & kNameSurrogateBit) != 0;
  }
  return entry;
}

}  // namespace

Result<std::filesystem::path> windows_directory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return windows_impl::last_error("failed to locate the Windows directory");
  return std::filesystem::path(std::wstring(buffer, length));
}

Result<EntryInfo> entry_info(const std::filesystem::path& path) {
  HANDLE handle =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return windows_impl::last_error(fmt::format("failed to read the metadata of {}", path.string()));
  }
  windows_impl::Handle entry(handle);
  return handle_info(entry.get());
}

Result<CoordinationFile> CoordinationFile::open_always(const std::filesystem::path& path) {
  QN_TRY(auto descriptor, windows_impl::descriptor_from_sddl(kLockFileSddl));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_impl::last_error(fmt::format("failed to open {}", path.string()));
  return CoordinationFile(windows_impl::handle_int(handle));
}

CoordinationFile::CoordinationFile(CoordinationFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CoordinationFile::~CoordinationFile() {
  if (fd_ >= 0) ::CloseHandle(file_handle(fd_));
}

Result<EntryInfo> CoordinationFile::info() const { return handle_info(file_handle(fd_)); }

Status CoordinationFile::try_lock_exclusive() {
  OVERLAPPED whole{};
  if (::LockFileEx(file_handle(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole)) {
    return {};
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION) {
    return windows_impl::win_error(error, "the file is locked by another holder");
  }
  return windows_impl::win_error(error, "failed to lock the file");
}

}  // namespace platform
