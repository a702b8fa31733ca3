#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "runtime/notify.hpp"
#include "runtime/task.hpp"

namespace task {

// What requesters share with a TriggeredTask.
struct TriggerSignal {
  std::atomic<bool> pending{false};
  runtime::Notify wakeup;

  void request() {
    pending.store(true);
    wakeup.notify_one();
  }
};

// A long-lived task that runs `body` each time it is asked to. Requests made
// while a run is under way add up to one further run.
struct TriggeredTask {
  std::shared_ptr<TriggerSignal> signal;
  std::function<runtime::Task<void>()> body;

  runtime::Task<void> run() &&;
};

}  // namespace task
