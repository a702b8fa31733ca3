#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

#include "error/result.hpp"
#include "runtime/detail/outcome.hpp"
#include "runtime/detail/task_core.hpp"
#include "runtime/task.hpp"

namespace runtime {

class RuntimeHandle;

// Owner of a spawned task. Dropping the handle cancels the task (it stops at
// its next suspension point); detach() lets it run on alone.
template <class T>
class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
      outcome_ = std::move(other.outcome_);
    }
    return *this;
  }
  ~TaskHandle() { reset(); }

  explicit operator bool() const { return core_ != nullptr; }
  bool is_finished() const { return core_ && core_->finished(); }

  // Asks the task to stop; it still ends through join().
  void abort() const {
    if (core_) core_->cancel();
  }

  // Gives up ownership; the task runs to its end and a failure goes to the
  // failure sink.
  void detach() {
    if (core_) core_->release();
    core_.reset();
    outcome_.reset();
  }

  // Waits for the end: the task's value, or an error when it failed or was
  // cancelled (payload Cancelled). Call at most once.
  Task<Result<T>> join() {
    assert(core_ && "join() of an empty TaskHandle");
    auto core = core_;
    auto outcome = outcome_;
    co_await core->wait();
    if (auto failure = core->take_failure()) co_return detail::task_error(failure);
    if constexpr (std::is_void_v<T>) {
      co_return Result<void>{};
    } else {
      co_return Result<T>(outcome->take());
    }
  }

 private:
  friend class RuntimeHandle;
  TaskHandle(std::shared_ptr<detail::TaskCore> core, std::shared_ptr<detail::Outcome<T>> outcome)
      : core_(std::move(core)), outcome_(std::move(outcome)) {}

  void reset() {
    if (!core_) return;
    core_->cancel();
    core_->release();
    core_.reset();
    outcome_.reset();
  }

  std::shared_ptr<detail::TaskCore> core_;
  std::shared_ptr<detail::Outcome<T>> outcome_;
};

// Error payloads of the runtime.
struct Cancelled {};
struct TimedOut {};
struct Closed {};

}  // namespace runtime
