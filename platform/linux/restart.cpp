#include "platform/restart.hpp"

#include <cerrno>
#include <unistd.h>

#include "platform/linux/os_error.hpp"

namespace platform {

Status restart_program(char** argv) {
  // The new image starts with the standard streams alone: it takes the
  // instance lock afresh, and nothing a library opened without close-on-exec
  // lives on in it.
  ::close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv("/proc/self/exe", argv);
  return linux_impl::os_error(errno, "failed to start the program again");
}

}  // namespace platform
