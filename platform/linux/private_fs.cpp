/*
 * Creates files and directories that only their owner can use, and reads, changes or checks the
 * owner of a path. Modes are tightened through an open descriptor, so the change lands on the
 * object that was opened, whatever its name points to by then. The functions that work by path use
 * lstat and lchown, which act on a link itself and not on its target. Owners cross the interface
 * as SID strings and are mapped to and from uids.
 */
#include "platform/private_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/unix_sid.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirMode = 0700;

std::string shown(const fs::path& path) { return path.string(); }

Error access_denied(std::string message) { return Error(std::move(message)).with(SystemError{kErrorAccessDenied}); }

Status create_parents(const fs::path& path) {
  fs::path parent = path.parent_path();
  // A bare name such as "data" has no parent part, so there is nothing to create.
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return linux_impl::os_error(ec.value(), fmt::format("failed to create {}", shown(parent)));
  return {};
}

// Checks and tightens the directory through a handle of the directory itself,
// so a name swapped for a link between the checks cannot redirect the chmod.
Status secure_directory(const fs::path& path) {
  // A link as the last component or something other than a directory makes this open fail, and the
  // two errno values below cover both. Links in earlier components are still followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return access_denied(fmt::format("{} is not a plain directory", shown(path)));
    }
    return linux_impl::os_error(errno, fmt::format("failed to open {}", shown(path)));
  }
  // The owner is tested before the mode, so a directory of another user is never changed. The mask
  // 07777 takes in the special bits too: 01700 has the right permissions but is still set to 0700.
  // Failures go into status so that the descriptor is closed on each path.
  struct stat st {};
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = linux_impl::os_error(errno, fmt::format("failed to inspect {}", shown(path)));
  } else if (st.st_uid != geteuid()) {
    status = access_denied(fmt::format("{} belongs to another user (uid {})", shown(path), st.st_uid));
  } else if ((st.st_mode & 07777) != kPrivateDirMode && ::fchmod(fd, kPrivateDirMode) != 0) {
    status = linux_impl::os_error(errno, fmt::format("failed to make {} private", shown(path)));
  }
  ::close(fd);
  return status;
}

Result<struct stat> lstat_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to inspect {}", shown(path)));
  }
  return st;
}

}  // namespace

Result<File> create_private_file(const fs::path& path) {
  // With O_EXCL an existing name, even a dangling link, is an error, so a success means that the
  // file is new.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return linux_impl::os_error(errno, fmt::format("failed to create {}", shown(path)));
  File file(fd, path);
  // The umask may have taken bits away; the mode must be exactly owner-only.
  if (::fchmod(fd, kPrivateFileMode) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to make {} private", shown(path)));
  }
  return file;
}

Result<bool> create_private_directory(const fs::path& path) {
  if (::mkdir(path.c_str(), kPrivateDirMode) == 0) return true;
  // false says only that the name is taken; unlike ensure_private_directory, this does not look at
  // its kind, owner or mode.
  if (errno == EEXIST) return false;
  return linux_impl::os_error(errno, fmt::format("failed to create {}", shown(path)));
}

Status ensure_private_directory(const fs::path& path) {
  QN_CHECK(create_parents(path));
  if (::mkdir(path.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
    return linux_impl::os_error(errno, fmt::format("failed to create {}", shown(path)));
  }
  return secure_directory(path);
}

Result<std::string> path_owner_sid(const fs::path& path) {
  QN_TRY(auto st, lstat_path(path));
  return linux_impl::unix_user_sid(st.st_uid);
}

Status set_path_owner(const fs::path& path, std::string_view sid) {
  auto uid = linux_impl::uid_from_sid(sid);
  if (!uid) {
    return Error(fmt::format("{} names no local user", sid)).with(SystemError{kErrorInvalidSid});
  }
  // A gid of -1 leaves the group unchanged.
  if (::lchown(path.c_str(), *uid, static_cast<gid_t>(-1)) != 0) {
    return linux_impl::os_error(errno, fmt::format("failed to change the owner of {}", shown(path)));
  }
  return {};
}

Result<bool> is_private_file(const fs::path& path) {
  QN_TRY(auto st, lstat_path(path));
  // Any group or other bit disqualifies the file: 0600 passes, while 0640 & 077 leaves 040 and
  // fails. A link is not a regular file here.
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace platform
