#include "platform/pipe_connect.hpp"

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

bool is_busy(int error) { return error == EAGAIN; }
bool is_absent(int error) { return error == ENOENT || error == ECONNREFUSED; }

Error connect_error(int error, const std::string& pipe_name) {
  return linux_impl::os_error(error, fmt::format("failed to connect to pipe {}", pipe_name));
}

// Takes the connected descriptor, but only when the server is ours or the
// system's: a server of another user could pose as our core or service.
Result<PipeStream> adopt_server(const asio::any_io_executor& executor, int fd, const std::string& pipe_name) {
  auto server = linux_impl::peer_credentials(fd);
  if (!server.ok()) {
    ::close(fd);
    return std::move(server).error().context(fmt::format("failed to connect to pipe {}", pipe_name));
  }
  if (!linux_impl::is_trusted_peer(*server)) {
    ::close(fd);
    return Error(fmt::format("pipe {} is served by another user (uid {})", pipe_name, server->uid))
        .with(SystemError{kErrorAccessDenied});
  }
  return linux_impl::adopt_connected(executor, fd, pipe_name);
}

}  // namespace

asio::awaitable<Result<PipeStream>> connect_pipe(std::string pipe_name, PipeConnectOptions options) {
  QN_CO_TRY(auto path, pipe_path(pipe_name));
  auto executor = co_await asio::this_coro::executor;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  asio::steady_timer timer(executor);
  for (;;) {
    auto attempt = linux_impl::try_connect_local(path);
    if (attempt.fd >= 0) co_return adopt_server(executor, attempt.fd, pipe_name);
    bool retry = is_busy(attempt.error) || (options.wait_for_server && is_absent(attempt.error));
    if (!retry || std::chrono::steady_clock::now() + kPipeRetryStep > deadline) {
      co_return connect_error(attempt.error, pipe_name);
    }
    timer.expires_after(kPipeRetryStep);
    // Only the caller's cancellation ends this wait early; it unwinds the
    // caller rather than passing for a failed connect.
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace platform
