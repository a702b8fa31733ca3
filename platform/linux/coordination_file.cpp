#include "platform/coordination_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace {

EntryInfo info_of(const struct stat& st) { return EntryInfo{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)}; }

// Opens what is at the path itself: a link (O_PATH, not followed) or a
// folder, where a plain open of a file refuses them.
int open_entry_itself(const std::filesystem::path& path, int error) {
  if (error == ELOOP) return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (error == EISDIR) return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  errno = error;
  return -1;
}

}  // namespace

Result<std::filesystem::path> windows_directory() {
  QN_TRY(auto root, platform_root());
  std::error_code ec;
  std::filesystem::create_directories(root / "Windows" / "Temp", ec);
  if (ec) return linux_impl::os_error(ec.value(), "failed to create the Windows directory");
  return root / "Windows";
}

Result<EntryInfo> entry_info(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to read the metadata of {}", path.string()));
  }
  return info_of(st);
}

Result<CoordinationFile> CoordinationFile::open_always(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT && linux_impl::test_hook_set("deny-coordination-create")) {
    return linux_impl::os_error(EACCES, fmt::format("failed to create {}", path.string()));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) fd = open_entry_itself(path, errno);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to open {}", path.string()));
  return CoordinationFile(fd);
}

CoordinationFile::CoordinationFile(CoordinationFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CoordinationFile::~CoordinationFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<EntryInfo> CoordinationFile::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return linux_impl::os_error(errno, "failed to read the file information");
  return info_of(st);
}

// flock, not a record lock: the handle is read-only, as the Windows lock
// allows, and a record write lock would need a writable descriptor.
Status CoordinationFile::try_lock_exclusive() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return {};
  if (errno == EWOULDBLOCK) return Error("the file is locked by another holder").with(SystemError{kErrorLockViolation});
  return linux_impl::os_error(errno, "failed to lock the file");
}

}  // namespace platform
