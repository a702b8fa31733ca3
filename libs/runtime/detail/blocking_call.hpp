/*
 * Runs a callable as a blocking job while a coroutine waits for its result. The job and the
 * coroutine share one BlockingCall, so it outlives whichever ends first. The job stores a value or
 * exception, then sets `done` under the lock and wakes the waiter.
 */
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "runtime/detail/job.hpp"
#include "runtime/detail/outcome.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

namespace runtime::detail {

class RuntimeCore;
void submit_blocking(RuntimeCore& runtime, std::unique_ptr<Job> job);
void report_abandoned_failure(const std::exception_ptr& failure);

// The meeting point of one blocking job and the task awaiting it.
template <class R>
struct BlockingCall {
  std::mutex lock;
  WaitQueue waiting;
  bool done = false;
  bool abandoned = false;
  Outcome<R> outcome;
  std::exception_ptr failure;

  template <class F>
  void run(F& job) {
    try {
      if constexpr (std::is_void_v<R>) {
        job();
        outcome.set();
      } else {
        outcome.set(job());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock guard(lock);
    done = true;
    if (abandoned) {
      // Unlocked first so that the report runs without holding the lock.
      guard.unlock();
      if (failure) report_abandoned_failure(failure);
      return;
    }
    waiting.wake_one();
  }
};

template <class F>
Task<std::invoke_result_t<F&>> run_blocking(std::shared_ptr<RuntimeCore> runtime, F job) {
  using R = std::invoke_result_t<F&>;
  auto call = std::make_shared<BlockingCall<R>>();
  submit_blocking(*runtime, make_job([call, job = std::move(job)]() mutable { call->run(job); }));
  try {
    co_await park(call->lock, call->waiting, [&call] { return call->done; });
  } catch (...) {
    std::lock_guard guard(call->lock);
    // The job is not stopped when the wait throws; this flag tells it that nobody will collect its
    // failure.
    call->abandoned = true;
    throw;
  }
  // Read without the lock: `done` was seen under it, and the job writes no result after setting
  // it.
  if (call->failure) std::rethrow_exception(call->failure);
  co_return call->outcome.take();
}

}  // namespace runtime::detail
