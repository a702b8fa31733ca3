#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/detail/blocking_call.hpp"
#include "runtime/detail/outcome.hpp"
#include "runtime/detail/task_core.hpp"
#include "runtime/task.hpp"
#include "runtime/task_handle.hpp"

namespace runtime {

namespace detail {
class RuntimeCore;
void submit_blocking(RuntimeCore& runtime, std::unique_ptr<Job> job);
// Waits on a non-worker thread; rethrows the task's failure.
void block_until_finished(TaskCore& task);
}  // namespace detail

// A cheap, copyable reference to a running Runtime.
class RuntimeHandle {
 public:
  // The runtime of the calling thread (a worker or blocking thread of it).
  // Calling it elsewhere is a programming error and aborts.
  static RuntimeHandle current();
  static std::optional<RuntimeHandle> try_current();

  // The process's main runtime, as the program entry registered it for the
  // application shell (and async_handler::spawn).
  static void set_global(RuntimeHandle handle);
  static RuntimeHandle global();

  // Runs the task detached: nothing waits for it; an exception it ends with
  // goes to the failure sink and nowhere else.
  void spawn(Task<void> task) const;
  // Same for a callable returning a Task<void>; the callable (and its
  // captures) lives until the task ends, so coroutine lambdas are safe.
  template <class F>
  requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Task<void>>
  void spawn(F make_task) const { spawn(detail::invoke_owned(std::move(make_task))); }

  // Runs the task and returns its owner; dropping the owner cancels it. The
  // callable form keeps the callable alive for the run, like spawn().
  template <class F>
  requires detail::TaskFactory<F>
  auto spawn_owned(F make_task) const { return spawn_owned(detail::invoke_owned(std::move(make_task))); }
  template <class T>
  TaskHandle<T> spawn_owned(Task<T> task) const {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto core = detail::launch(*core_, detail::store_into(std::move(task), outcome), true);
    return TaskHandle<T>(std::move(core), std::move(outcome));
  }

  // Runs `job` on a blocking thread and resumes the caller with its value
  // (or its exception). Cancelling the caller abandons the value; the job
  // itself always runs to its end.
  template <class F>
  Task<std::invoke_result_t<F&>> spawn_blocking(F job) const {
    return detail::run_blocking(core_, std::move(job));
  }

  // Drives the task to its end from a thread outside the runtime (the main
  // thread) and returns its value; rethrows its exception. On a worker
  // thread this would deadlock and aborts instead. Also takes a callable
  // returning the task.
  template <class F>
  requires detail::TaskFactory<F>
  auto block_on(F make_task) const { return block_on(detail::invoke_owned(std::move(make_task))); }
  template <class T>
  T block_on(Task<T> task) const {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto core = detail::launch(*core_, detail::store_into(std::move(task), outcome), true);
    detail::block_until_finished(*core);
    return outcome->take();
  }

  // The workers' executor, for I/O objects made outside a task. Inside a
  // task prefer `co_await boost::asio::this_coro::executor`.
  boost::asio::any_io_executor executor() const;
  unsigned worker_threads() const;
  unsigned max_blocking_threads() const;

 private:
  friend class Runtime;
  explicit RuntimeHandle(std::shared_ptr<detail::RuntimeCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::RuntimeCore> core_;
};

// Shorthands for code running on the runtime (RuntimeHandle::current()).
void spawn(Task<void> task);
template <class F>
requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Task<void>>
void spawn(F make_task) { RuntimeHandle::current().spawn(std::move(make_task)); }
template <class T>
TaskHandle<T> spawn_owned(Task<T> task) {
  return RuntimeHandle::current().spawn_owned(std::move(task));
}
template <class F>
requires detail::TaskFactory<F>
auto spawn_owned(F make_task) { return RuntimeHandle::current().spawn_owned(std::move(make_task)); }
template <class F>
Task<std::invoke_result_t<F&>> spawn_blocking(F job) {
  return RuntimeHandle::current().spawn_blocking(std::move(job));
}

}  // namespace runtime
