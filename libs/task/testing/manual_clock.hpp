#pragma once

#include <chrono>

#include "runtime/watch.hpp"
#include "task/backup_schedule.hpp"

namespace task::testing {

// A schedule clock that moves only when the test advances it; sleepers wake
// once it has passed their deadline.
class ManualScheduleClock final : public ScheduleClock {
 public:
  Clock::time_point now() const override { return time_.subscribe().borrow(); }
  runtime::Task<void> sleep_until(Clock::time_point deadline) override {
    auto receiver = time_.subscribe();
    while (receiver.borrow() < deadline) {
      if (!(co_await receiver.changed()).ok()) co_return;
    }
  }
  void advance(Clock::duration by) { time_.send(now() + by); }

 private:
  runtime::watch::Sender<Clock::time_point> time_{Clock::time_point() + std::chrono::hours(1000)};
};

}  // namespace task::testing
