#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "error/error.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

namespace runtime::detail {

class RuntimeCore;

// The runtime's record of one task: its strand, its cancellation signal and
// how it ended. Shared by the runtime, the task's completion and its handle.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  TaskCore(RuntimeCore& runtime, bool observed);

  // Asks the task to stop at its next suspension point; from any thread.
  // A task asked before it started never starts.
  void cancel();
  bool finished() const;
  // Parks the calling task until this task has ended.
  Task<void> wait();
  // Blocks the calling (non-runtime) thread until this task has ended.
  void wait_blocking();
  // After the end: null on success. Marks the failure as seen.
  std::exception_ptr take_failure();
  // The owner lets go: a failure nobody will look at goes to the sink.
  void release();

  // Used by the runtime only.
  void finish(std::exception_ptr failure);
  void bind(boost::asio::any_io_executor strand) { strand_ = std::move(strand); }
  const boost::asio::any_io_executor& strand() const { return strand_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }
  bool cancel_requested() const { return cancel_requested_.load(std::memory_order_acquire); }
  void mark_started() { started_ = true; }

 private:
  RuntimeCore& runtime_;
  boost::asio::any_io_executor strand_;
  std::atomic<bool> cancel_requested_{false};
  // Touched on the strand only.
  boost::asio::cancellation_signal signal_;
  bool started_ = false;

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  WaitQueue joiners_;
  bool finished_ = false;
  bool observed_;
  bool failure_taken_ = false;
  std::exception_ptr failure_;
};

// Starts `body` as a new task on a strand of its own. When the runtime is
// shutting down the body is dropped and the task ends as cancelled.
std::shared_ptr<TaskCore> launch(RuntimeCore& runtime, Task<void> body, bool observed);

// The error a waiter sees for a task that failed or was cancelled.
Error task_error(const std::exception_ptr& failure);

}  // namespace runtime::detail
