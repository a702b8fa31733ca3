#include "platform/child_process.hpp"

#include "platform/linux/pidfd.hpp"
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/linux/launch.hpp"
#include "platform/linux/line_splitter.hpp"
#include "platform/linux/os_error.hpp"
#include "platform/linux/process_state.hpp"

namespace platform {
namespace asio = boost::asio;
using detail::ProcessState;

namespace {

constexpr std::size_t kEventBuffer = 64;
constexpr std::size_t kReadChunk = 4096;
// After the exit, what is left in a pipe is read up to this much: a
// grandchild that keeps writing into an inherited pipe must not keep the exit
// from being reported.
constexpr std::size_t kDrainLimit = 1024 * 1024;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The exit status, read without reaping (WNOWAIT): the zombie keeps the pid.
ProcessExit read_exit(int pidfd) {
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOWAIT | WNOHANG) != 0 ||
      info.si_pid == 0) {
    return {};
  }
  if (info.si_code == CLD_EXITED) return {info.si_status, std::nullopt};
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return {std::nullopt, info.si_status};
  return {};
}

// Hands one event to the stream's reader; the wait is the back-pressure that
// slows a talkative process down to the reader's pace. Callers pass a named
// event: g++ 12 relocates class prvalues inside a co_await expression bitwise,
// which breaks strings.
auto send_event(ProcessState& state, ProcessEvent&& event) {
  return state.events.async_send(boost::system::error_code{}, std::move(event), kTuple);
}

asio::awaitable<void> deliver_lines(const std::shared_ptr<ProcessState>& state, OutputStream stream,
                                    std::vector<std::string>& lines) {
  for (auto& line : lines) {
    if (state->discarding) co_return;
    ProcessEvent event = OutputLine{stream, std::move(line)};
    co_await send_event(*state, std::move(event));
  }
}

asio::awaitable<void> drain(const std::shared_ptr<ProcessState>& state,
                            asio::posix::stream_descriptor& pipe, OutputStream stream,
                            linux_impl::LineSplitter& splitter) {
  std::array<char, kReadChunk> buffer;
  boost::system::error_code ec;
  pipe.non_blocking(true, ec);
  for (std::size_t left = kDrainLimit; left > 0 && !ec;) {
    std::size_t n = pipe.read_some(asio::buffer(buffer), ec);
    if (ec) break;
    left -= std::min(n, left);
    auto lines = splitter.feed({buffer.data(), n});
    co_await deliver_lines(state, stream, lines);
  }
}

asio::awaitable<void> pump(std::shared_ptr<ProcessState> state, OutputStream stream) {
  auto& pipe = stream == OutputStream::Stdout ? *state->stdout_pipe : *state->stderr_pipe;
  linux_impl::LineSplitter splitter;
  std::array<char, kReadChunk> buffer;
  for (;;) {
    if (state->exit_seen) {
      co_await drain(state, pipe, stream, splitter);
      break;
    }
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), kTuple);
    if (ec == asio::error::operation_aborted) continue;  // the exit watcher wants a drain
    if (ec == asio::error::eof) break;
    if (ec) {
      if (!state->discarding) {
        ProcessEvent event = LauncherError{fmt::format("failed to read process output: {}", ec.message())};
        co_await send_event(*state, std::move(event));
      }
      break;
    }
    auto lines = splitter.feed({buffer.data(), n});
    co_await deliver_lines(state, stream, lines);
  }
  if (auto rest = splitter.finish(); rest && !state->discarding) {
    ProcessEvent event = OutputLine{stream, std::move(*rest)};
    co_await send_event(*state, std::move(event));
  }
  boost::system::error_code ignored;
  pipe.close(ignored);
  if (--state->open_pipes == 0) state->pipes_done.cancel();
}

asio::awaitable<void> watch_exit(std::shared_ptr<ProcessState> state) {
  auto [ec] = co_await state->pidfd.async_wait(asio::posix::descriptor_base::wait_read, kTuple);
  if (ec) co_return;
  ProcessExit exit = read_exit(state->pidfd.native_handle());
  {
    std::lock_guard lock(state->mutex);
    state->exit_status = exit;
  }
  state->exited.close();

  state->exit_seen = true;
  boost::system::error_code ignored;
  if (state->stdout_pipe && state->stdout_pipe->is_open()) state->stdout_pipe->cancel(ignored);
  if (state->stderr_pipe && state->stderr_pipe->is_open()) state->stderr_pipe->cancel(ignored);
  while (state->open_pipes > 0) co_await state->pipes_done.async_wait(kTuple);
  ProcessEvent last = exit;
  if (!state->discarding) co_await send_event(*state, std::move(last));
}

void start_tasks(const std::shared_ptr<ProcessState>& state) {
  if (state->stdout_pipe) asio::co_spawn(state->strand, pump(state, OutputStream::Stdout), asio::detached);
  if (state->stderr_pipe) asio::co_spawn(state->strand, pump(state, OutputStream::Stderr), asio::detached);
  asio::co_spawn(state->strand, watch_exit(state), asio::detached);
}

}  // namespace

namespace detail {

ProcessState::ProcessState(const asio::any_io_executor& executor, pid_t pid, int pidfd)
    : strand(asio::make_strand(executor)),
      pid(pid),
      pidfd(strand, pidfd),
      events(strand, kEventBuffer),
      exited(strand),
      pipes_done(strand, asio::steady_timer::time_point::max()) {}

ProcessState::~ProcessState() {
  siginfo_t info{};
  ::waitid(P_PIDFD, static_cast<id_t>(pidfd.native_handle()), &info, WEXITED | WNOHANG);
}

}  // namespace detail

struct SpawnAccess {
  static SpawnedProcess make(const std::shared_ptr<ProcessState>& state) {
    return SpawnedProcess{ChildProcess(state), ProcessEvents(state)};
  }
};

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(state_->pid); }

int ChildProcess::native_handle() const { return state_->pidfd.native_handle(); }

Status ChildProcess::kill() {
  // Through the pidfd: the signal reaches this process even if its pid number
  // has been given to another one since.
  if (linux_impl::pidfd_send_signal(state_->pidfd.native_handle(), SIGKILL) != 0 && errno != ESRCH) {
    return linux_impl::os_error(errno, fmt::format("failed to terminate process {}", state_->pid));
  }
  return {};
}

asio::awaitable<ProcessExit> ChildProcess::wait() {
  auto state = state_;
  if (auto exit = try_wait()) co_return *exit;
  co_await state->exited.async_receive(kTuple);
  std::lock_guard lock(state->mutex);
  co_return state->exit_status.value_or(ProcessExit{});
}

std::optional<ProcessExit> ChildProcess::try_wait() const {
  std::lock_guard lock(state_->mutex);
  return state_->exit_status;
}

ProcessEvents& ProcessEvents::operator=(ProcessEvents&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    finished_ = other.finished_;
  }
  return *this;
}

ProcessEvents::~ProcessEvents() { release(); }

void ProcessEvents::release() {
  if (!state_) return;
  // On the strand, so no pipe reader is between its check and its send:
  // pending sends are cancelled and later ones see the closed channel.
  auto strand = state_->strand;
  asio::post(strand, [state = std::move(state_)] {
    state->discarding = true;
    state->events.cancel();
    state->events.close();
  });
}

asio::awaitable<std::optional<ProcessEvent>> ProcessEvents::next() {
  if (finished_ || !state_) co_return std::nullopt;
  auto [ec, event] = co_await state_->events.async_receive(kTuple);
  if (ec) {
    if (ec != asio::error::operation_aborted) finished_ = true;
    co_return std::nullopt;
  }
  if (std::holds_alternative<ProcessExit>(event)) finished_ = true;
  co_return std::move(event);
}

Result<SpawnedProcess> spawn_process(const asio::any_io_executor& executor,
                                     const ProcessCommand& command) {
  QN_TRY(auto child, linux_impl::launch(command));
  auto state = std::make_shared<ProcessState>(executor, child.pid, child.pidfd);
  if (child.stdout_fd >= 0) {
    state->stdout_pipe.emplace(state->strand, child.stdout_fd);
    state->stderr_pipe.emplace(state->strand, child.stderr_fd);
    state->open_pipes = 2;
  }
  start_tasks(state);
  return SpawnAccess::make(state);
}

}  // namespace platform
