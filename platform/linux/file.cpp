/*
 * Wraps one POSIX descriptor together with its path, which is kept for error messages. An object
 * owns its descriptor until it is moved from, closed or destroyed, and -1 marks one that owns
 * nothing. Reads and writes repeat after partial transfers and interrupted calls.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/unix_sid.hpp"

namespace platform {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-assignment would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<File> File::open_read(const std::filesystem::path& path, ReadSharing) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to open {}", path.string()));
  return File(fd, path);
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take only part: if 6 of 10 bytes go out, done becomes 6 and the next call
    // offers the last 4.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return linux_impl::os_error(errno, fmt::format("failed to write {}", path_.string()));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::size_t> File::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return linux_impl::os_error(errno, fmt::format("failed to read {}", path_.string()));
    }
    // End of file is no error: the caller sees a count below the buffer's size, or 0 when nothing
    // was left.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status File::sync() {
  if (::fsync(fd_) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to flush {}", path_.string()));
  }
  return {};
}

Status File::close() {
  // Cleared before closing, so neither the destructor nor a second close() touches a number the
  // system may have given out again.
  int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  // The descriptor is released even when close reports an error.
  if (::close(fd) != 0 && errno != EINTR) {
    return linux_impl::os_error(errno, fmt::format("failed to close {}", path_.string()));
  }
  return {};
}

Result<std::string> File::owner_sid() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to read the owner of {}", path_.string()));
  }
  return linux_impl::unix_user_sid(st.st_uid);
}

}  // namespace platform
