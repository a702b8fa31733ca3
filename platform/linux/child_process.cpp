#include "platform/child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/linux/launch.hpp"
#include "platform/common/line_splitter.hpp"
#include "platform/common/process_events.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/pidfd.hpp"
#include "platform/linux/process_state.hpp"

namespace platform {
namespace asio = boost::asio;
using detail::ProcessState;

namespace detail {

// The I/O side of a started process: the output pipes, the exit watch and the
// event stream, all on one strand. Owned by the tasks that read the pipes and
// watch the exit, and by the event stream.
struct ProcessIo : ProcessEventSink {
  ProcessIo(const asio::any_io_executor& executor, std::shared_ptr<ProcessState> process, int exit_fd)
      : ProcessEventSink(executor),
        process(std::move(process)),
        exit_watch(strand, exit_fd),
        pipes_done(strand, asio::steady_timer::time_point::max()) {}

  std::shared_ptr<ProcessState> process;
  asio::posix::stream_descriptor exit_watch;  // a duplicate of the pidfd
  std::optional<asio::posix::stream_descriptor> stdout_pipe;
  std::optional<asio::posix::stream_descriptor> stderr_pipe;
  asio::steady_timer pipes_done;  // cancelled when the last pipe is done
  bool exit_seen = false;
  int open_pipes = 0;
};

}  // namespace detail

using detail::deliver_lines;
using detail::ProcessIo;
using detail::send_event;

namespace {

constexpr std::size_t kReadChunk = 4096;
// After the exit, what is left in a pipe is read up to this much: a
// grandchild that keeps writing into an inherited pipe must not keep the exit
// from being reported.
constexpr std::size_t kDrainLimit = 1024 * 1024;

constexpr auto kTuple = detail::kProcessTuple;

asio::awaitable<void> drain(const std::shared_ptr<ProcessIo>& io, asio::posix::stream_descriptor& pipe,
                            OutputStream stream, common::LineSplitter& splitter) {
  std::array<char, kReadChunk> buffer;
  boost::system::error_code ec;
  pipe.non_blocking(true, ec);
  for (std::size_t left = kDrainLimit; left > 0 && !ec;) {
    std::size_t n = pipe.read_some(asio::buffer(buffer), ec);
    if (ec) break;
    left -= std::min(n, left);
    auto lines = splitter.feed({buffer.data(), n});
    co_await deliver_lines(io, stream, lines);
  }
}

asio::awaitable<void> pump(std::shared_ptr<ProcessIo> io, OutputStream stream) {
  auto& pipe = stream == OutputStream::Stdout ? *io->stdout_pipe : *io->stderr_pipe;
  common::LineSplitter splitter;
  std::array<char, kReadChunk> buffer;
  for (;;) {
    if (io->exit_seen) {
      co_await drain(io, pipe, stream, splitter);
      break;
    }
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), kTuple);
    if (ec == asio::error::operation_aborted) continue;  // the exit watch wants a drain
    if (ec == asio::error::eof) break;
    if (ec) {
      if (!io->discarding) {
        ProcessEvent event = LauncherError{fmt::format("failed to read process output: {}", ec.message())};
        co_await send_event(*io, std::move(event));
      }
      break;
    }
    auto lines = splitter.feed({buffer.data(), n});
    co_await deliver_lines(io, stream, lines);
  }
  if (auto rest = splitter.finish(); rest && !io->discarding) {
    ProcessEvent event = OutputLine{stream, std::move(*rest)};
    co_await send_event(*io, std::move(event));
  }
  boost::system::error_code ignored;
  pipe.close(ignored);
  if (--io->open_pipes == 0) io->pipes_done.cancel();
}

asio::awaitable<void> watch_exit(std::shared_ptr<ProcessIo> io) {
  auto [ec] = co_await io->exit_watch.async_wait(asio::posix::descriptor_base::wait_read, kTuple);
  if (ec) co_return;
  ProcessExit exit = io->process->poll_exit().value_or(ProcessExit{});

  io->exit_seen = true;
  boost::system::error_code ignored;
  if (io->stdout_pipe && io->stdout_pipe->is_open()) io->stdout_pipe->cancel(ignored);
  if (io->stderr_pipe && io->stderr_pipe->is_open()) io->stderr_pipe->cancel(ignored);
  while (io->open_pipes > 0) co_await io->pipes_done.async_wait(kTuple);
  ProcessEvent last = exit;
  if (!io->discarding) co_await send_event(*io, std::move(last));
}

void start_tasks(const std::shared_ptr<ProcessIo>& io) {
  if (io->stdout_pipe) asio::co_spawn(io->strand, pump(io, OutputStream::Stdout), asio::detached);
  if (io->stderr_pipe) asio::co_spawn(io->strand, pump(io, OutputStream::Stderr), asio::detached);
  asio::co_spawn(io->strand, watch_exit(io), asio::detached);
}

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// A started process that cannot be watched is not left behind.
void end_now(const ProcessState& process) {
  linux_impl::pidfd_send_signal(process.pidfd, SIGKILL);
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(process.pidfd), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

}  // namespace

struct SpawnAccess {
  static SpawnedProcess make(std::shared_ptr<ProcessState> process, std::shared_ptr<ProcessIo> io) {
    return SpawnedProcess{ChildProcess(std::move(process)), ProcessEvents(std::move(io))};
  }
};

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(state_->pid); }

int ChildProcess::native_handle() const { return state_->pidfd; }

Status ChildProcess::kill() {
  // Through the pidfd: the signal reaches this process even if its pid number
  // has been given to another one since.
  if (linux_impl::pidfd_send_signal(state_->pidfd, SIGKILL) != 0 && errno != ESRCH) {
    return linux_impl::os_error(errno, fmt::format("failed to terminate process {}", state_->pid));
  }
  return {};
}

asio::awaitable<ProcessExit> ChildProcess::wait() {
  auto state = state_;
  if (auto exit = state->poll_exit()) co_return *exit;
  int fd = duplicate(state->pidfd);
  if (fd < 0) co_return ProcessExit{};
  asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, fd);
  co_await watch.async_wait(asio::posix::descriptor_base::wait_read, kTuple);
  co_return state->poll_exit().value_or(ProcessExit{});
}

std::optional<ProcessExit> ChildProcess::try_wait() const { return state_->poll_exit(); }

Result<SpawnedProcess> spawn_process(const asio::any_io_executor& executor, const ProcessCommand& command) {
  QN_TRY(auto child, linux_impl::launch(command));
  auto process = std::make_shared<ProcessState>(child.pid, child.pidfd);
  int exit_fd = duplicate(child.pidfd);
  if (exit_fd < 0) {
    int error = errno;
    if (child.stdout_fd >= 0) ::close(child.stdout_fd);
    if (child.stderr_fd >= 0) ::close(child.stderr_fd);
    end_now(*process);
    return linux_impl::os_error(error, fmt::format("failed to watch process {}", child.pid));
  }
  auto io = std::make_shared<ProcessIo>(executor, process, exit_fd);
  if (child.stdout_fd >= 0) {
    io->stdout_pipe.emplace(io->strand, child.stdout_fd);
    io->stderr_pipe.emplace(io->strand, child.stderr_fd);
    io->open_pipes = 2;
  }
  start_tasks(io);
  return SpawnAccess::make(std::move(process), std::move(io));
}

}  // namespace platform
