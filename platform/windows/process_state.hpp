#pragma once

#include <windows.h>

#include <mutex>
#include <optional>

#include "platform/child_process.hpp"
#include "platform/windows/handle.hpp"

namespace platform::detail {

// What names one started process, shared by its handles, a job and the
// output reader: the process handle keeps its id from being reused.
struct ProcessState {
  ProcessState(windows_impl::Handle process, DWORD pid) : process(std::move(process)), pid(pid) {}

  // How the process ended; nothing while it runs.
  std::optional<ProcessExit> poll_exit();

  const windows_impl::Handle process;
  const DWORD pid;

 private:
  std::mutex mutex_;
  std::optional<ProcessExit> exit_;
};

}  // namespace platform::detail
