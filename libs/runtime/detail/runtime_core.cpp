/*
 * Owns the worker threads that run the I/O context, the blocking pool and the table of live tasks.
 * Tasks enter through adopt and leave through forget; shutdown refuses new ones, cancels the rest,
 * waits a limited time for the table to empty, then stops the threads.
 */
#include "runtime/detail/runtime_core.hpp"

#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/detail/thread_identity.hpp"

namespace runtime::detail {
namespace {

// How long shutdown lets cancelled tasks unwind before it drops them.
constexpr auto kUnwindLimit = std::chrono::seconds(3);

}  // namespace

// The work guard keeps io_.run() from returning while nothing is queued, so idle workers stay
// until shutdown.
RuntimeCore::RuntimeCore(unsigned workers, unsigned max_blocking)
    : workers_(workers),
      io_(static_cast<int>(workers)),
      keep_running_(boost::asio::make_work_guard(io_)),
      blocking_(max_blocking, [this](unsigned number) { enter_runtime_thread(*this, number, false); }) {}

RuntimeCore::~RuntimeCore() { shutdown(); }

void RuntimeCore::start() {
  for (unsigned i = 0; i < workers_; ++i) {
    threads_.emplace_back([this, number = draw_thread_number()] {
      enter_runtime_thread(*this, number, true);
      io_.run();
    });
  }
}

void RuntimeCore::shutdown() {
  std::vector<std::shared_ptr<TaskCore>> live;
  {
    std::lock_guard lock(tasks_mutex_);
    // A repeated call, such as the destructor's after an explicit shutdown, does nothing.
    if (stopped_) return;
    if (current_runtime() == this) {
      // Joining the calling thread would never return.
      std::fprintf(stderr, "runtime shut down from one of its own threads\n");
      std::abort();
    }
    stopped_ = true;
    // Set under the same lock as the copy below, so a task is either in `live` or refused by
    // adopt.
    closing_ = true;
    for (auto& [raw, task] : tasks_) live.push_back(task);
  }
  // Cancelled without the mutex, on shared pointers that keep each task alive even if forget
  // removes it meanwhile.
  for (auto& task : live) task->cancel();
  live.clear();
  {
    std::unique_lock lock(tasks_mutex_);
    tasks_ended_.wait_for(lock, kUnwindLimit, [this] { return tasks_.empty(); });
  }
  blocking_.shutdown();
  keep_running_.reset();
  io_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  // Handlers still queued (tasks that did not unwind in time) are destroyed
  // here, which ends their tasks as cancelled.
  io_.drop_pending();
}

boost::asio::any_io_executor RuntimeCore::executor() { return io_.get_executor(); }

bool RuntimeCore::adopt(const std::shared_ptr<TaskCore>& task) {
  std::lock_guard lock(tasks_mutex_);
  if (closing_) return false;
  // The strand keeps handlers run through it from overlapping, though several workers serve the
  // context.
  task->bind(boost::asio::make_strand(io_));
  tasks_.emplace(task.get(), task);
  return true;
}

void RuntimeCore::forget(TaskCore* task) {
  std::lock_guard lock(tasks_mutex_);
  // Only removing the last task wakes shutdown; an unknown task changes nothing.
  if (tasks_.erase(task) != 0 && tasks_.empty()) tasks_ended_.notify_all();
}

}  // namespace runtime::detail
