/*
 * Wraps one Linux file descriptor in a move-only owner and turns failed system calls into errors
 * that name the path. A file is opened for reading or writing, or merely looked at through a
 * path-only descriptor; the facts, lock, mode, read and write calls then work on that descriptor,
 * not on the path again. So they keep meaning the same file even if the path is later renamed or
 * replaced.
 */
#include "platform/user_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/unix_sid.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace {

constexpr mode_t kPrivateMode = 0600;

// O_NOFOLLOW refuses a link only as the last part of the path; links among the parent folders are
// still followed. O_CLOEXEC keeps the descriptor, and with it any lock, out of programs started by
// exec.
int open_flags(Disposition disposition, bool writable) {
  int flags = (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  switch (disposition) {
    case Disposition::OpenExisting:
      return flags;
    case Disposition::CreateNew:
      return flags | O_CREAT | O_EXCL;
    case Disposition::OpenAlways:
      return flags | O_CREAT;
  }
  return flags;
}

}  // namespace

// The source is left with -1, which close() skips, so the descriptor has one owner and is closed
// once.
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
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<UserFile> UserFile::open(const std::filesystem::path& path, Disposition disposition, bool writable, Sharing) {
  int fd = ::open(path.c_str(), open_flags(disposition, writable), kPrivateMode);
  // A link or a folder in the file's place is opened itself, so its facts
  // tell the caller what stands there.
  if (fd < 0 && (errno == ELOOP || errno == EISDIR)) return inspect(path);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to open {}", path.string()));
  // Created with 0600: the umask can only take bits away, never add any.
  return UserFile(fd, path);
}

// O_PATH together with O_NOFOLLOW yields a descriptor for the link itself. It serves facts(), but
// reading, writing, locking or changing the mode through it fails with EBADF.
Result<UserFile> UserFile::inspect(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to open {}", path.string()));
  return UserFile(fd, path);
}

Result<FileFacts> UserFile::facts() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return linux_impl::os_error(errno, fmt::format("failed to inspect {}", path_.string()));
  FileFacts facts;
  facts.directory = S_ISDIR(st.st_mode);
  facts.link = S_ISLNK(st.st_mode);
  facts.disk_file = S_ISREG(st.st_mode);
  facts.links = st.st_nlink;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.owner_sid = linux_impl::unix_user_sid(st.st_uid);
  // Any group or other bit counts: 0600 gives None, while 0640 leaves 040 and gives
  // OtherPrincipal.
  facts.privacy = (st.st_mode & 077) == 0 ? PrivacyFault::None : PrivacyFault::OtherPrincipal;
  return facts;
}

Status UserFile::restrict_to_owner() {
  if (::fchmod(fd_, kPrivateMode) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to make {} private", path_.string()));
  }
  return {};
}

// Does not wait for a holder. The lock belongs to the open file, so closing the descriptor, as the
// destructor does, gives it up.
Status UserFile::try_lock() {
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return Error::from_os(errno, fmt::format("{} is locked by another process", path_.string()))
          .with(SystemError{kErrorLockViolation});
    }
    return linux_impl::os_error(errno, fmt::format("failed to lock {}", path_.string()));
  }
  return {};
}

Status UserFile::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return linux_impl::os_error(errno, fmt::format("failed to write {}", path_.string()));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Starts at the descriptor's current offset, so after a write it returns only what follows the
// written bytes.
Result<std::string> UserFile::read_all() {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return linux_impl::os_error(errno, fmt::format("failed to read {}", path_.string()));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

Status UserFile::sync() {
  if (::fsync(fd_) != 0) return linux_impl::os_error(errno, fmt::format("failed to flush {}", path_.string()));
  return {};
}

}  // namespace platform
