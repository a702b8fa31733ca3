#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error/result.hpp"
#include "platform/pipe_stream.hpp"

namespace platform {

// A client end of a named pipe together with the id of the process serving
// it (GetNamedPipeServerProcessId).
struct ServerPipe {
  PipeStream stream;
  std::uint32_t server_process_id = 0;
};

// Time between two opens of a pipe whose instances are all busy.
inline constexpr std::chrono::milliseconds kPipeBusyStep{5};

// Opens the pipe on the calling coroutine's executor, opening again every
// 5 ms while it is busy (kErrorPipeBusy), until `deadline`. A missing pipe
// fails at once (kErrorFileNotFound). A server whose process id cannot be
// told (0) fails the connection.
boost::asio::awaitable<Result<ServerPipe>> connect_pipe_server(std::string pipe_name,
                                                               std::chrono::steady_clock::time_point deadline);

}  // namespace platform
