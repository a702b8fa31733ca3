#include "platform/testing/process_kill.hpp"

#include <signal.h>

namespace platform::testing {

bool kill_process(std::uint32_t pid) { return pid != 0 && ::kill(static_cast<pid_t>(pid), kKillSignal) == 0; }

}  // namespace platform::testing
