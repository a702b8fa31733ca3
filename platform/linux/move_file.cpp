#include "platform/move_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/instance_mutex.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/test_hooks.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace {

// Whether a running process was started from this very file (its inode, so
// a program moved away stays locked and a new file at its old name does not).
bool is_running_image(const std::filesystem::path& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat image {};
    if (::stat((entry.path() / "exe").c_str(), &image) != 0) continue;
    if (image.st_dev == target.st_dev && image.st_ino == target.st_ino) return true;
  }
  return false;
}

}  // namespace

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  Error e = linux_impl::os_error(code, fmt::format("failed to move {} to {}", from.string(), to.string()));
  if (code == EEXIST) std::move(e).with(SystemError{kErrorAlreadyExists});
  return e;
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string what = fmt::format("failed to move {} to {}", from.string(), to.string());
  if (linux_impl::test_hook_set("image-lock") && is_running_image(to)) return linux_impl::os_error(EACCES, what);
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return linux_impl::os_error(errno, what);
}

}  // namespace platform
