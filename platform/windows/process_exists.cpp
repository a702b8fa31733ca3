#include "platform/process_exists.hpp"

#include <windows.h>

#include "platform/windows/handle.hpp"

namespace platform {

bool process_exists(std::uint32_t pid) {
  windows_impl::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    // No such process; any other refusal (another user's process) counts as
    // running.
    return ::GetLastError() != ERROR_INVALID_PARAMETER;
  }
  // A process that ended with STILL_ACTIVE as its code counts as running:
  // that errs on the safe side.
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return true;
  return code == STILL_ACTIVE;
}

}  // namespace platform
