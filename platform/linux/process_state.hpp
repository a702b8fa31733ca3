#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/child_process.hpp"

namespace platform::detail {

using EventChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, ProcessEvent)>;
using SignalChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Shared by the handle, the event stream, a job and the tasks that read the
// pipes and watch for the exit. The process is reaped only when the last of
// them lets go, so its pid (and its group id) cannot be reused while anyone
// here could still signal it.
struct ProcessState {
  ProcessState(const boost::asio::any_io_executor& executor, pid_t pid, int pidfd);
  ~ProcessState();

  boost::asio::strand<boost::asio::any_io_executor> strand;
  pid_t pid;
  boost::asio::posix::stream_descriptor pidfd;
  std::optional<boost::asio::posix::stream_descriptor> stdout_pipe;
  std::optional<boost::asio::posix::stream_descriptor> stderr_pipe;
  EventChannel events;
  SignalChannel exited;  // closed once the exit is known: wakes every waiter

  // Used on the strand only.
  bool exit_seen = false;
  bool discarding = false;  // the event stream was dropped
  int open_pipes = 0;
  boost::asio::steady_timer pipes_done;

  mutable std::mutex mutex;
  std::optional<ProcessExit> exit_status;  // guarded by mutex
};

}  // namespace platform::detail
