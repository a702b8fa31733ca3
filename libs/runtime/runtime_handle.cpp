/*
 * Finds the runtime that the calling code belongs to and hands tasks to its core. A runtime thread
 * gets its own runtime from detail::current_runtime(), while the global handle sits in a
 * mutex-guarded slot that global() reads first. Blocking a worker, or asking for a runtime where
 * there is none, prints a message and aborts.
 */
#include "runtime/runtime_handle.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "runtime/detail/runtime_core.hpp"
#include "runtime/detail/thread_identity.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/failure_sink.hpp"

namespace runtime {
namespace {

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

struct GlobalHandle {
  std::mutex mutex;
  std::optional<RuntimeHandle> handle;
};

GlobalHandle& global_handle() {
  static GlobalHandle instance;
  return instance;
}

}  // namespace

namespace detail {

void submit_blocking(RuntimeCore& runtime, std::unique_ptr<Job> job) { runtime.submit_blocking(std::move(job)); }

void block_until_finished(TaskCore& task) {
  // A worker waiting here could be the one the task needs; a runtime with one worker would wait
  // for itself.
  if (on_worker_thread()) fatal("block_on called on a runtime worker thread");
  task.wait_blocking();
  // Rethrowing here means block_on() reads the outcome only after a task that ended without a
  // failure.
  if (auto failure = task.take_failure()) std::rethrow_exception(failure);
}

void report_abandoned_failure(const std::exception_ptr& failure) {
  report_failure("blocking job failed after its caller left: " + describe(failure));
}

}  // namespace detail

RuntimeHandle RuntimeHandle::current() {
  auto handle = try_current();
  if (!handle) fatal("RuntimeHandle::current() called outside the runtime");
  return *handle;
}

std::optional<RuntimeHandle> RuntimeHandle::try_current() {
  auto* core = detail::current_runtime();
  if (core == nullptr) return std::nullopt;
  // The handle becomes a co-owner of the core, so the core object lives at least as long as the
  // handle.
  return RuntimeHandle(core->shared_from_this());
}

void RuntimeHandle::set_global(RuntimeHandle handle) {
  std::lock_guard lock(global_handle().mutex);
  global_handle().handle = std::move(handle);
}

RuntimeHandle RuntimeHandle::global() {
  {
    // The handle is copied out under the lock, so set_global() cannot replace it halfway through.
    std::lock_guard lock(global_handle().mutex);
    if (global_handle().handle) return *global_handle().handle;
  }
  return current();
}

// false launches the task without an owner; spawn_owned() and block_on() pass true.
void RuntimeHandle::spawn(Task<void> task) const { detail::launch(*core_, std::move(task), false); }

boost::asio::any_io_executor RuntimeHandle::executor() const { return core_->executor(); }
unsigned RuntimeHandle::worker_threads() const { return core_->workers(); }
unsigned RuntimeHandle::max_blocking_threads() const { return core_->max_blocking(); }

void spawn(Task<void> task) { RuntimeHandle::current().spawn(std::move(task)); }

}  // namespace runtime
