/*
 * Connects to a named pipe's server within a deadline and returns the stream together with the
 * server's process id. The coroutine opens the pipe, waiting and trying again while it is busy,
 * then passes the open handle to a helper that asks for the process id and builds the stream.
 */
#include "platform/pipe_server_connect.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/pipe_name.hpp"
#include "platform/windows/pipe_open.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace asio = boost::asio;
namespace {

Result<ServerPipe> adopt(const asio::any_io_executor& executor, windows_impl::Handle handle,
                         const std::string& pipe_name) {
  ULONG pid = 0;
  // Asked while the handle is still held here, since adopt_pipe takes it by move. An id of zero
  // counts as a failure.
  if (!::GetNamedPipeServerProcessId(handle.get(), &pid) || pid == 0) {
    return Error(fmt::format("failed to read the server process of pipe {}", pipe_name));
  }
  QN_TRY(PipeStream stream, windows_impl::adopt_pipe(executor, std::move(handle), pipe_name));
  return ServerPipe{std::move(stream), static_cast<std::uint32_t>(pid)};
}

}  // namespace

asio::awaitable<Result<ServerPipe>> connect_pipe_server(std::string pipe_name,
                                                        std::chrono::steady_clock::time_point deadline) {
  QN_CO_TRY(auto path, pipe_path(pipe_name));
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    auto attempt = windows_impl::open_pipe_client(path);
    if (attempt.handle.valid()) co_return adopt(executor, std::move(attempt.handle), pipe_name);
    // Another try needs a busy pipe and room for a full step: if the step were 50 ms with 30 ms
    // left, it would give up now rather than overrun the deadline. The first open happens even
    // when the deadline has passed.
    if (attempt.error != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() + kPipeBusyStep > deadline) {
      co_return windows_impl::win_error(attempt.error, fmt::format("failed to connect to pipe {}", pipe_name));
    }
    timer.expires_after(kPipeBusyStep);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace platform
