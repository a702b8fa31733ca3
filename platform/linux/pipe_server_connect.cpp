/*
 * Connects to a pipe server through its socket path and returns the stream together with the
 * server's process id, taken from the peer credentials. While the server's backlog is full it
 * retries at fixed steps until the deadline; any other error ends the attempt at once.
 */
#include "platform/pipe_server_connect.hpp"

#include <unistd.h>

#include <cerrno>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/linux/local_socket.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/pipe_name.hpp"
#include "platform/system_error.hpp"

namespace platform {
namespace asio = boost::asio;
namespace {

Result<ServerPipe> adopt(const asio::any_io_executor& executor, int fd, const std::string& pipe_name) {
  auto server = linux_impl::peer_credentials(fd);
  // The descriptor still belongs to this function here, so a refusal has to close it by hand.
  if (!server.ok() || server->pid <= 0) {
    ::close(fd);
    return Error(fmt::format("failed to read the server process of pipe {}", pipe_name));
  }
  QN_TRY(PipeStream stream, linux_impl::adopt_connected(executor, fd, pipe_name));
  return ServerPipe{std::move(stream), static_cast<std::uint32_t>(server->pid)};
}

}  // namespace

asio::awaitable<Result<ServerPipe>> connect_pipe_server(std::string pipe_name,
                                                        std::chrono::steady_clock::time_point deadline) {
  QN_CO_TRY(auto path, pipe_path(pipe_name));
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    auto attempt = linux_impl::try_connect_local(path);
    if (attempt.fd >= 0) co_return adopt(executor, attempt.fd, pipe_name);
    // Waits only if a whole step fits before the deadline: with a step of 50 ms and 30 ms left,
    // EAGAIN would be returned at once. The first attempt is made even when the deadline has
    // already passed.
    if (attempt.error != EAGAIN || std::chrono::steady_clock::now() + kPipeBusyStep > deadline) {
      co_return linux_impl::os_error(attempt.error, fmt::format("failed to connect to pipe {}", pipe_name));
    }
    timer.expires_after(kPipeBusyStep);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace platform
