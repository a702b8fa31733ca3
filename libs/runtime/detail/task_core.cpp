/*
 * Carries a task from launch to its recorded end. launch() registers the task and posts its start
 * to the task's strand, where co_spawn runs the body. Completion hands the outcome to finish(),
 * which wakes the waiters and has the runtime forget the task. A failure whose owner has let go is
 * reported to the sink, unless it is a cancellation.
 */
#include "runtime/detail/task_core.hpp"

#include <fmt/format.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/detail/runtime_core.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/failure_sink.hpp"
#include "runtime/task_handle.hpp"

namespace runtime::detail {
namespace {

std::exception_ptr abandoned() {
  return std::make_exception_ptr(
      boost::system::system_error(boost::asio::error::operation_aborted, "task dropped before it ended"));
}

// The task's completion handler. Asio destroys a handler it never calls
// (the runtime dropped the task), so the destructor ends the task then.
class Completion {
 public:
  explicit Completion(std::shared_ptr<TaskCore> task) : task_(std::move(task)) {}
  // The moved-from handler holds null, so of all the copies Asio moves through only the last one
  // ends the task.
  Completion(Completion&& other) noexcept = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  Completion& operator=(Completion&&) = delete;
  ~Completion() {
    if (task_) task_->finish(abandoned());
  }

  void operator()(std::exception_ptr failure) {
    auto task = std::move(task_);
    task->finish(std::move(failure));
  }

 private:
  std::shared_ptr<TaskCore> task_;
};

}  // namespace

TaskCore::TaskCore(RuntimeCore& runtime, bool observed) : runtime_(runtime), observed_(observed) {}

void TaskCore::cancel() {
  // Set before the emit is posted. A start that runs later sees the flag and drops the body; one
  // that already ran has set started_, so the emit reaches it.
  cancel_requested_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (finished_ || !strand_) return;
  // The signal belongs to the task's strand; emitting there keeps it from
  // racing with the task itself.
  boost::asio::post(strand_, [self = shared_from_this()] {
    if (self->started_) self->signal_.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskCore::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

Task<void> TaskCore::wait() {
  co_await park(mutex_, joiners_, [this] { return finished_; });
}

void TaskCore::wait_blocking() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return finished_; });
}

std::exception_ptr TaskCore::take_failure() {
  std::lock_guard lock(mutex_);
  failure_taken_ = true;
  return failure_;
}

void TaskCore::release() {
  std::exception_ptr unseen;
  {
    std::lock_guard lock(mutex_);
    observed_ = false;
    // A task still running is left to finish(), which then finds observed_ false and reports. Both
    // decide under mutex_, so a failure is reported once.
    if (finished_ && !failure_taken_) unseen = failure_;
    failure_taken_ = true;
  }
  if (unseen && !is_cancellation(unseen)) report_failure(fmt::format("task failed: {}", describe(unseen)));
}

void TaskCore::finish(std::exception_ptr failure) {
  bool report = false;
  {
    std::lock_guard lock(mutex_);
    // The first end wins; a later one changes nothing.
    if (finished_) return;
    finished_ = true;
    failure_ = failure;
    started_ = false;
    // park() tests finished_ under this same mutex, so no task can queue up after this wake-up and
    // wait forever.
    joiners_.wake_all();
    // Null means success and is ruled out first, because is_cancellation() rethrows what it is
    // given.
    report = failure && !observed_ && !is_cancellation(failure);
    if (!observed_) failure_taken_ = true;
  }
  ended_.notify_all();
  if (report) report_failure(fmt::format("task failed: {}", describe(failure)));
  runtime_.forget(this);
}

std::shared_ptr<TaskCore> launch(RuntimeCore& runtime, Task<void> body, bool observed) {
  auto task = std::make_shared<TaskCore>(runtime, observed);
  if (!runtime.adopt(task)) {
    // No completion handler exists yet, so the task is ended by hand; otherwise a waiter would
    // never return.
    task->finish(abandoned());
    return task;
  }
  // Started from the strand so the cancellation slot is only ever touched
  // there; a cancel that arrives first keeps the body from starting.
  boost::asio::post(task->strand(), [task, body = std::move(body), done = Completion(task)]() mutable {
    if (task->cancel_requested()) {
      std::move(done)(abandoned());
      return;
    }
    task->mark_started();
    boost::asio::co_spawn(task->strand(), std::move(body),
                          boost::asio::bind_cancellation_slot(task->slot(), std::move(done)));
  });
  return task;
}

Error task_error(const std::exception_ptr& failure) {
  if (is_cancellation(failure)) return Error("task was cancelled").with(Cancelled{});
  return Error(describe(failure)).context("task failed");
}

}  // namespace runtime::detail
