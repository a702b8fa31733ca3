/*
 * Probes a pid with signal 0, which checks the target without sending anything.
 */
#include "platform/process_exists.hpp"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <limits>

namespace platform {

bool process_exists(std::uint32_t pid) {
  // kill() takes 0 and negative values as process groups, so neither may reach it.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM still proves that the process exists.
  return errno != ESRCH;
}

}  // namespace platform
