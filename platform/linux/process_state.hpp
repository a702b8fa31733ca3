#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "platform/child_process.hpp"

namespace platform::detail {

// What names one started process, shared by its handles, a job and the
// output reader. The process is reaped only when the last of them lets go, so
// its pid (and its group id) cannot be reused while anyone here could still
// signal it.
struct ProcessState {
  ProcessState(pid_t pid, int pidfd) : pid(pid), pidfd(pidfd) {}
  ~ProcessState();
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  // How the process ended; nothing while it runs. Never reaps.
  std::optional<ProcessExit> poll_exit();

  const pid_t pid;
  const int pidfd;

 private:
  std::mutex mutex_;
  std::optional<ProcessExit> exit_;
};

}  // namespace platform::detail
