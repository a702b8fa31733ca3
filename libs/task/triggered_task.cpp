#include "task/triggered_task.hpp"

namespace task {
namespace {

runtime::Task<void> run_triggered(TriggeredTask task) {
  for (;;) {
    co_await task.signal->wakeup.notified();
    // Cleared before the run, so a request during the run sets it again.
    task.signal->pending.exchange(false);
    co_await task.body();
  }
}

}  // namespace

runtime::Task<void> TriggeredTask::run() && { return run_triggered(std::move(*this)); }

}  // namespace task
