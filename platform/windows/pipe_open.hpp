#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "error/result.hpp"
#include "platform/pipe_stream.hpp"
#include "platform/windows/handle.hpp"

namespace platform::windows_impl {

// One open of the client end of a pipe, overlapped, with the server allowed
// to identify the client but not to act as it. The system's code when it
// fails (ERROR_PIPE_BUSY, ERROR_FILE_NOT_FOUND, ...).
struct PipeOpen {
  Handle handle;
  DWORD error = 0;
};
PipeOpen open_pipe_client(const std::filesystem::path& path);

// Hands the connected handle to the executor's I/O.
Result<PipeStream> adopt_pipe(const boost::asio::any_io_executor& executor, Handle handle, const std::string& name);

// The SID text of the owner of a kernel object, read through its handle.
Result<std::string> object_owner_sid(HANDLE handle);

}  // namespace platform::windows_impl
