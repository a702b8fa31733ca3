#pragma once

#include <sys/types.h>

#include "error/result.hpp"
#include "platform/child_process.hpp"

namespace platform::linux_impl {

// A started program: its pid, a pidfd for it, and the read ends of its output
// pipes (-1 when output is not captured). The caller owns the descriptors.
struct LaunchedChild {
  pid_t pid = -1;
  int pidfd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// fork + execve with the child leading its own process group and set to die
// with its parent. Returns once the program runs (exec succeeded) or with the
// reason it could not be started.
Result<LaunchedChild> launch(const ProcessCommand& command);

}  // namespace platform::linux_impl
