#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/detail/job.hpp"

namespace runtime::detail {

// Threads for work that blocks. A thread is started only when a job finds
// every existing thread busy and the limit allows one more; threads then
// stay until shutdown.
class BlockingPool {
 public:
  // `on_thread_start` runs first on every new thread, with the number drawn
  // for it when it was created.
  BlockingPool(unsigned max_threads, std::function<void(unsigned)> on_thread_start);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  // Throws std::system_error only when no thread exists and none can start.
  void submit(std::unique_ptr<Job> job);
  // Lets running jobs end, drops queued ones and joins every thread.
  void shutdown();
  unsigned max_threads() const { return max_threads_; }

 private:
  void run(unsigned number);

  const unsigned max_threads_;
  std::function<void(unsigned)> on_thread_start_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::unique_ptr<Job>> queue_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

}  // namespace runtime::detail
