#include "platform/pipe_connect.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/pipe_name.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/pipe_open.hpp"
#include "platform/windows/token.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace asio = boost::asio;
namespace {

// The built-in Administrators group: the owner of what an elevated process
// of an administrator creates.
constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";

// Whether the pipe belongs to our user, the system or the administrators,
// or else is served by a process of our user or the system.
Result<bool> trusted_server(HANDLE pipe, std::string& seen) {
  QN_TRY(seen, windows_impl::object_owner_sid(pipe));
  QN_TRY(bool trusted, windows_impl::is_trusted_sid(seen));
  if (trusted || seen == kAdministratorsSid) return true;
  // A system that names another owner than the creator's user still knows
  // which process serves the pipe and as whom it runs.
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &pid) || pid == 0) return false;
  auto user = windows_impl::process_id_user_sid(pid);
  if (!user.ok()) return false;
  seen = *user;
  return windows_impl::is_trusted_sid(*user);
}

// Takes the connected handle, but only when the server is ours or the
// system's: a server of another user could pose as our core or service.
Result<PipeStream> adopt_server(const asio::any_io_executor& executor, windows_impl::Handle handle,
                                const std::string& pipe_name) {
  std::string seen;
  auto trusted = trusted_server(handle.get(), seen);
  if (!trusted.ok()) return std::move(trusted).error().context(fmt::format("failed to connect to pipe {}", pipe_name));
  if (!*trusted) {
    return Error(fmt::format("pipe {} is served by another user ({})", pipe_name, seen))
        .with(SystemError{kErrorAccessDenied});
  }
  return windows_impl::adopt_pipe(executor, std::move(handle), pipe_name);
}

}  // namespace

asio::awaitable<Result<PipeStream>> connect_pipe(std::string pipe_name, PipeConnectOptions options) {
  QN_CO_TRY(auto path, pipe_path(pipe_name));
  auto executor = co_await asio::this_coro::executor;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  asio::steady_timer timer(executor);
  for (;;) {
    auto attempt = windows_impl::open_pipe_client(path);
    if (attempt.handle.valid()) co_return adopt_server(executor, std::move(attempt.handle), pipe_name);
    bool retry = attempt.error == ERROR_PIPE_BUSY || (options.wait_for_server && attempt.error == ERROR_FILE_NOT_FOUND);
    if (!retry || std::chrono::steady_clock::now() + kPipeRetryStep > deadline) {
      co_return windows_impl::win_error(attempt.error, fmt::format("failed to connect to pipe {}", pipe_name));
    }
    timer.expires_after(kPipeRetryStep);
    // Only the caller's cancellation ends this wait early; it unwinds the
    // caller rather than passing for a failed connect.
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace platform
