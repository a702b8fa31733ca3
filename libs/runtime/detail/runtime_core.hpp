#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/detail/blocking_pool.hpp"
#include "runtime/detail/job.hpp"
#include "runtime/detail/task_core.hpp"

namespace runtime::detail {

// An I/O context whose queued handlers can be dropped at shutdown, so that
// tasks holding handles to the runtime do not keep it alive in a cycle.
class WorkerContext : public boost::asio::io_context {
 public:
  using boost::asio::io_context::io_context;
  void drop_pending() { shutdown(); }
};

// The running runtime: worker threads on one I/O context, the blocking pool
// and the table of live tasks that shutdown cancels.
class RuntimeCore : public std::enable_shared_from_this<RuntimeCore> {
 public:
  RuntimeCore(unsigned workers, unsigned max_blocking);
  RuntimeCore(const RuntimeCore&) = delete;
  RuntimeCore& operator=(const RuntimeCore&) = delete;
  ~RuntimeCore();

  // Starts the worker threads; throws std::system_error when one cannot start.
  void start();
  // Cancels every task, lets them unwind, stops the threads and drops what
  // is left. Idempotent; must not run on one of this runtime's threads.
  void shutdown();

  unsigned workers() const { return workers_; }
  unsigned max_blocking() const { return blocking_.max_threads(); }
  boost::asio::any_io_executor executor();
  void submit_blocking(std::unique_ptr<Job> job) { blocking_.submit(std::move(job)); }

  // Gives the task its strand and records it; false once shutdown began.
  bool adopt(const std::shared_ptr<TaskCore>& task);
  void forget(TaskCore* task);

 private:
  const unsigned workers_;
  WorkerContext io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
  std::vector<std::thread> threads_;
  BlockingPool blocking_;

  std::mutex tasks_mutex_;
  std::condition_variable tasks_ended_;
  std::unordered_map<TaskCore*, std::shared_ptr<TaskCore>> tasks_;
  bool closing_ = false;
  bool stopped_ = false;
};

}  // namespace runtime::detail
