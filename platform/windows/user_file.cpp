#include "platform/user_file.hpp"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/file_security.hpp"
#include "platform/windows/handle_io.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

HANDLE file_handle(int value) { return windows_impl::int_handle(value); }

DWORD creation(Disposition disposition) {
  switch (disposition) {
    case Disposition::OpenExisting:
      return OPEN_EXISTING;
    case Disposition::CreateNew:
      return CREATE_NEW;
    case Disposition::OpenAlways:
      return OPEN_ALWAYS;
  }
  return OPEN_EXISTING;
}

DWORD share_mode(Sharing sharing) {
  if (sharing == Sharing::ReadWrite) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

}  // namespace

UserFile::UserFile(UserFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

UserFile& UserFile::operator=(UserFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

UserFile::~UserFile() { close(); }

void UserFile::close() {
  if (fd_ >= 0) ::CloseHandle(file_handle(fd_));
  fd_ = -1;
}

// A reparse point in the file's place is opened itself, so its facts tell
// the caller what stands there; a created file is private from the start.
Result<UserFile> UserFile::open(const std::filesystem::path& path, Disposition disposition, bool writable,
                                Sharing sharing) {
  QN_TRY(auto descriptor, windows_impl::private_file_descriptor());
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0) | READ_CONTROL | WRITE_DAC;
  HANDLE handle =
      ::CreateFileW(path.c_str(), access, share_mode(sharing), &attributes, creation(disposition),
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_impl::last_error(fmt::format("failed to open {}", path.string()));
  return UserFile(windows_impl::handle_int(handle), path);
}

Result<UserFile> UserFile::inspect(const std::filesystem::path& path) {
  QN_TRY(auto handle, windows_impl::open_entry(path, READ_CONTROL | FILE_READ_ATTRIBUTES));
  return UserFile(windows_impl::handle_int(handle.release()), path);
}

Result<FileFacts> UserFile::facts() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file_handle(fd_), &info)) {
    return windows_impl::last_error(fmt::format("failed to inspect {}", path_.string()));
  }
  FileFacts facts;
  facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.disk_file = !facts.directory && !facts.link && ::GetFileType(file_handle(fd_)) == FILE_TYPE_DISK;
  facts.links = info.nNumberOfLinks;
  facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  QN_TRY(facts.owner_sid, windows_impl::file_owner_sid(file_handle(fd_))
                              .context(fmt::format("failed to read the owner of {}", path_.string())));
  QN_TRY(facts.privacy, windows_impl::file_privacy(file_handle(fd_)));
  return facts;
}

Status UserFile::restrict_to_owner() { return windows_impl::make_private(file_handle(fd_), path_); }

Status UserFile::try_lock() {
  if (!::LockFile(file_handle(fd_), 0, 0, MAXDWORD, MAXDWORD)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION) {
      return windows_impl::win_error(error, fmt::format("{} is locked by another process", path_.string()));
    }
    return windows_impl::win_error(error, fmt::format("failed to lock {}", path_.string()));
  }
  return {};
}

Status UserFile::write_all(std::span<const std::uint8_t> bytes) {
  if (DWORD code = windows_impl::write_whole(file_handle(fd_), bytes); code != 0) {
    return windows_impl::win_error(code, fmt::format("failed to write {}", path_.string()));
  }
  return {};
}

Result<std::string> UserFile::read_all() {
  std::string out;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file_handle(fd_), buffer, sizeof buffer, &got, nullptr)) {
      return windows_impl::last_error(fmt::format("failed to read {}", path_.string()));
    }
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

Status UserFile::sync() {
  if (!::FlushFileBuffers(file_handle(fd_))) {
    return windows_impl::last_error(fmt::format("failed to flush {}", path_.string()));
  }
  return {};
}

}  // namespace platform
