/*
 * Runs blocking jobs in queue order on threads started on demand. One mutex guards the queue, the
 * idle count and the stop flag, and is released while a job runs.
 */
#include "runtime/detail/blocking_pool.hpp"

#include <system_error>

#include "runtime/detail/thread_identity.hpp"

namespace runtime::detail {

BlockingPool::BlockingPool(unsigned max_threads, std::function<void(unsigned)> on_thread_start)
    : max_threads_(max_threads), on_thread_start_(std::move(on_thread_start)) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(std::unique_ptr<Job> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(job));
  // With one idle thread and two queued jobs, that thread cannot take both at once, so another is
  // started if the limit allows.
  if (idle_ >= queue_.size() || threads_.size() >= max_threads_) {
    work_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this, number = draw_thread_number()] { run(number); });
  } catch (const std::system_error&) {
    // An existing thread will reach the queued job later, so the failed start is ignored.
    if (!threads_.empty()) return;
    queue_.pop_back();
    throw;
  }
}

void BlockingPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    // Threads are joined outside the mutex because each must retake it to see the stop flag.
    threads.swap(threads_);
  }
  work_.notify_all();
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

void BlockingPool::run(unsigned number) {
  on_thread_start_(number);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job->run();
    // Destroyed before relocking, so the job's captures are released outside the mutex.
    job.reset();
    lock.lock();
  }
}

}  // namespace runtime::detail
