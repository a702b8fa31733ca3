#pragma once

#include <windows.h>

#include "error/result.hpp"
#include "platform/child_process.hpp"
#include "platform/windows/handle.hpp"

namespace platform::windows_impl {

// A started program: its process handle and id, and the read ends of its
// output pipes (overlapped; none when output is not captured).
struct LaunchedChild {
  Handle process;
  DWORD pid = 0;
  Handle stdout_read;
  Handle stderr_read;
};

// CreateProcessW without a console window, in a process group of its own,
// inheriting exactly its three standard handles (standard input is NUL).
// The process is placed in the client's lifetime job first, so it ends
// when the client ends, however it ends.
Result<LaunchedChild> launch(const ProcessCommand& command);

// The inheritable write end and the overlapped read end of a fresh pipe.
struct OutputPipe {
  Handle read;
  Handle write;
};
Result<OutputPipe> output_pipe();

// An inheritable handle to the NUL device.
Result<Handle> null_device();

// Starts the program with exactly these handles inherited (those of the
// startup information's standard handles), suspended when asked.
Result<PROCESS_INFORMATION> create_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const std::wstring* environment, const std::filesystem::path& working_dir,
                                           HANDLE input, HANDLE output, HANDLE error, DWORD flags);

}  // namespace platform::windows_impl
