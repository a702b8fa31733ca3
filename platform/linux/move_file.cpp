#include "platform/move_file.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/instance_mutex.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/system_error.hpp"

namespace platform {

Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  Error e = linux_impl::os_error(code, fmt::format("failed to move {} to {}", from.string(), to.string()));
  if (code == EEXIST) std::move(e).with(SystemError{kErrorAlreadyExists});
  return e;
}

}  // namespace platform
