#include "platform/file.hpp"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/handle_io.hpp"
#include "platform/windows/file_security.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

HANDLE file_handle(int value) { return windows_impl::int_handle(value); }

}  // namespace

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::CloseHandle(file_handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::CloseHandle(file_handle(fd_));
}

// Shared for reading only: nobody may change the bytes while it is open. A
// replace (MoveFileEx) holds the file with DELETE access while it renames,
// so without shared deletion a read then fails with a sharing violation.
Result<File> File::open_read(const std::filesystem::path& path, ReadSharing sharing) {
  const DWORD share = sharing == ReadSharing::AllowReplacing ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_impl::last_error(fmt::format("failed to open {}", path.string()));
  return File(windows_impl::handle_int(handle), path);
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  if (DWORD code = windows_impl::write_whole(file_handle(fd_), bytes); code != 0) {
    return windows_impl::win_error(code, fmt::format("failed to write {}", path_.string()));
  }
  return {};
}

Result<std::size_t> File::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file_handle(fd_), out.data() + done, chunk, &got, nullptr)) {
      return windows_impl::last_error(fmt::format("failed to read {}", path_.string()));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Status File::sync() {
  if (!::FlushFileBuffers(file_handle(fd_))) {
    return windows_impl::last_error(fmt::format("failed to flush {}", path_.string()));
  }
  return {};
}

Status File::close() {
  int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  if (!::CloseHandle(file_handle(fd)))
    return windows_impl::last_error(fmt::format("failed to close {}", path_.string()));
  return {};
}

Result<std::string> File::owner_sid() const {
  return windows_impl::file_owner_sid(file_handle(fd_))
      .context(fmt::format("failed to read the owner of {}", path_.string()));
}

}  // namespace platform
