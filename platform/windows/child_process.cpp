#include "platform/child_process.hpp"

#include <windows.h>

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/object_handle.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#include <fmt/format.h>

#include "platform/common/line_splitter.hpp"
#include "platform/common/process_events.hpp"
#include "platform/windows/launch.hpp"
#include "platform/windows/process_state.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace asio = boost::asio;
using detail::ProcessState;
using windows_impl::Handle;

std::optional<ProcessExit> ProcessState::poll_exit() {
  std::lock_guard lock(mutex_);
  if (exit_) return exit_;
  if (::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) {
    exit_ = ProcessExit{};
  } else {
    exit_ = ProcessExit{static_cast<std::int32_t>(code), std::nullopt};
  }
  return exit_;
}

namespace detail {

// The I/O side of a started process: the output pipes, the exit watch and the
// event stream, all on one strand.
struct ProcessIo : ProcessEventSink {
  ProcessIo(const asio::any_io_executor& executor, std::shared_ptr<ProcessState> process, HANDLE exit_handle)
      : ProcessEventSink(executor),
        process(std::move(process)),
        exit_watch(strand, exit_handle),
        pipes_done(strand, asio::steady_timer::time_point::max()) {}

  std::shared_ptr<ProcessState> process;
  asio::windows::object_handle exit_watch;  // a duplicate of the process handle
  std::optional<asio::windows::stream_handle> stdout_pipe;
  std::optional<asio::windows::stream_handle> stderr_pipe;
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

bool is_end(const boost::system::error_code& ec) { return ec == asio::error::eof || ec == asio::error::broken_pipe; }

// What the pipe holds now, read without waiting for more.
asio::awaitable<void> drain(const std::shared_ptr<ProcessIo>& io, asio::windows::stream_handle& pipe,
                            OutputStream stream, common::LineSplitter& splitter) {
  std::array<char, kReadChunk> buffer;
  for (std::size_t left = kDrainLimit; left > 0;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe.native_handle(), nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
    auto [ec, n] = co_await pipe.async_read_some(
        asio::buffer(buffer.data(), std::min<std::size_t>(available, kReadChunk)), kTuple);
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
    if (is_end(ec)) break;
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
  auto [ec] = co_await io->exit_watch.async_wait(kTuple);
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

HANDLE duplicate(HANDLE process) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

struct SpawnAccess {
  static SpawnedProcess make(std::shared_ptr<ProcessState> process, std::shared_ptr<ProcessIo> io) {
    return SpawnedProcess{ChildProcess(std::move(process)), ProcessEvents(std::move(io))};
  }
};

std::uint32_t ChildProcess::id() const { return state_->pid; }

int ChildProcess::native_handle() const { return windows_impl::handle_int(state_->process.get()); }

Status ChildProcess::kill() {
  if (state_->poll_exit()) return {};
  if (!::TerminateProcess(state_->process.get(), 1)) {
    DWORD error = ::GetLastError();
    // Refused because it is ending already.
    if (state_->poll_exit() || ::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
    return windows_impl::win_error(error, fmt::format("failed to terminate process {}", state_->pid));
  }
  return {};
}

asio::awaitable<ProcessExit> ChildProcess::wait() {
  auto state = state_;
  if (auto exit = state->poll_exit()) co_return *exit;
  HANDLE copy = duplicate(state->process.get());
  if (copy == nullptr) co_return ProcessExit{};
  asio::windows::object_handle watch(co_await asio::this_coro::executor, copy);
  co_await watch.async_wait(kTuple);
  co_return state->poll_exit().value_or(ProcessExit{});
}

std::optional<ProcessExit> ChildProcess::try_wait() const { return state_->poll_exit(); }

Result<SpawnedProcess> spawn_process(const asio::any_io_executor& executor, const ProcessCommand& command) {
  QN_TRY(auto child, windows_impl::launch(command));
  HANDLE exit_handle = duplicate(child.process.get());
  if (exit_handle == nullptr) {
    Error error = windows_impl::last_error(fmt::format("failed to watch process {}", child.pid));
    ::TerminateProcess(child.process.get(), 1);
    return error;
  }
  auto process = std::make_shared<ProcessState>(std::move(child.process), child.pid);
  auto io = std::make_shared<ProcessIo>(executor, process, exit_handle);
  if (child.stdout_read.valid()) {
    io->stdout_pipe.emplace(io->strand, child.stdout_read.release());
    io->stderr_pipe.emplace(io->strand, child.stderr_read.release());
    io->open_pipes = 2;
  }
  start_tasks(io);
  return SpawnAccess::make(std::move(process), std::move(io));
}

}  // namespace platform
