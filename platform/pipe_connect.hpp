#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error/result.hpp"
#include "platform/pipe_stream.hpp"

namespace platform {

struct PipeConnectOptions {
  // How long a busy pipe (all server instances taken, kErrorPipeBusy) is
  // retried before the connect gives up.
  std::chrono::milliseconds timeout{5000};
  // Also retry, within the same bound, while no server has created the pipe
  // yet. Off: a missing pipe fails at once with kErrorFileNotFound.
  bool wait_for_server = false;
};

// Time between two attempts on a busy (or not yet created) pipe.
inline constexpr std::chrono::milliseconds kPipeRetryStep{50};

// Connects to the named pipe on the calling coroutine's executor. The server
// must run as the process user or as the system; any other server is refused
// with kErrorAccessDenied before a byte is exchanged. After the bound the
// failure carries kErrorPipeBusy (busy) or kErrorFileNotFound (never there).
boost::asio::awaitable<Result<PipeStream>> connect_pipe(std::string pipe_name, PipeConnectOptions options = {});

}  // namespace platform
