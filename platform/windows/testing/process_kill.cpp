#include "platform/testing/process_kill.hpp"

#include <windows.h>

namespace platform::testing {

bool kill_process(std::uint32_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return false;
  const bool killed = ::TerminateProcess(process, kKilledExitCode) != 0;
  ::CloseHandle(process);
  return killed;
}

}  // namespace platform::testing
