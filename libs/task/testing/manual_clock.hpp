#pragma once

#include <atomic>
#include <chrono>

#include "runtime/watch.hpp"
#include "task/backup_schedule.hpp"

namespace task::testing {

// A schedule clock that moves only when the test advances it; sleepers wake
// once it has passed their deadline. `sleeps_started` counts the waits begun,
// so a test knows when a loop has taken its inbox and parked again.
class ManualScheduleClock final : public ScheduleClock {
 public:
  Clock::time_point now() const override { return time_.subscribe().borrow(); }
  runtime::Task<void> sleep_until(Clock::time_point deadline) override {
    sleeps_started_.fetch_add(1);
    auto receiver = time_.subscribe();
    while (receiver.borrow() < deadline) {
      if (!(co_await receiver.changed()).ok()) co_return;
    }
  }
  void advance(Clock::duration by) { time_.send(now() + by); }
  int sleeps_started() const { return sleeps_started_.load(); }

 private:
  runtime::watch::Sender<Clock::time_point> time_{Clock::time_point() + std::chrono::hours(1000)};
  std::atomic<int> sleeps_started_{0};
};

}  // namespace task::testing
