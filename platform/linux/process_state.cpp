#include "platform/linux/process_state.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::detail {
namespace {

// The exit status, read without reaping (WNOWAIT): the zombie keeps the pid.
// Neither field is set when someone else reaped the process.
ProcessExit read_exit(int pidfd) {
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOWAIT | WNOHANG) != 0 || info.si_pid == 0) {
    return {};
  }
  if (info.si_code == CLD_EXITED) return {info.si_status, std::nullopt};
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return {std::nullopt, info.si_status};
  return {};
}

bool has_ended(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1;
}

}  // namespace

ProcessState::~ProcessState() {
  siginfo_t info{};
  ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
  ::close(pidfd);
}

std::optional<ProcessExit> ProcessState::poll_exit() {
  std::lock_guard lock(mutex_);
  if (!exit_ && has_ended(pidfd)) exit_ = read_exit(pidfd);
  return exit_;
}

}  // namespace platform::detail
