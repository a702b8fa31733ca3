#pragma once

#include <functional>
#include <memory>

#include "runtime/task.hpp"
#include "runtime/watch.hpp"

namespace task {

// A long-lived task that runs `body` for each new value published on a
// latest-value channel (null stands for "no value" and runs nothing).
// Values published during a run collapse into the latest; the task ends
// when the publisher is gone.
template <class T>
struct WatchTask {
  runtime::watch::Receiver<std::shared_ptr<const T>> values;
  std::function<runtime::Task<void>(std::shared_ptr<const T>)> body;

  runtime::Task<void> run() && { return run_watch(std::move(*this)); }

 private:
  static runtime::Task<void> run_watch(WatchTask task) {
    for (;;) {
      auto changed = co_await task.values.changed();
      if (!changed.ok()) co_return;
      auto value = task.values.borrow_and_update();
      if (value) co_await task.body(std::move(value));
    }
  }
};

}  // namespace task
