#include "platform/restart.hpp"

#include <cerrno>
#include <unistd.h>

#include "platform/linux/os_error.hpp"

namespace platform {

Status restart_program(char** argv) {
  // Every descriptor of the client is close-on-exec, the instance lock too.
  ::execv("/proc/self/exe", argv);
  return linux_impl::os_error(errno, "failed to start the program again");
}

}  // namespace platform
