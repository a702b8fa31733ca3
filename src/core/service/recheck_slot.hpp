#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "runtime/notify.hpp"
#include "runtime/task.hpp"

namespace service {

// The deadline of the service link's next re-check: the earliest one asked
// for wins, so a burst of requests leads to one re-check.
//
//   service::schedule_recheck(std::chrono::seconds(2), std::chrono::nanoseconds(0));
//   co_await RecheckSlot::global().changed();  // the re-check task wakes
class RecheckSlot {
 public:
  using Clock = std::chrono::steady_clock;

  static RecheckSlot& global();

  // Keeps now + delay when nothing is pending or it is earlier; a changed
  // deadline wakes the waiting task.
  void schedule(Clock::duration delay);
  std::optional<Clock::time_point> deadline() const;
  // Empties the slot; the re-check task takes the deadline it acts on.
  std::optional<Clock::time_point> take();
  runtime::Task<void> changed() { return wake_.notified(); }

 private:
  mutable std::mutex lock_;
  std::optional<Clock::time_point> deadline_;
  runtime::Notify wake_;
};

void schedule_recheck(std::chrono::seconds seconds, std::chrono::nanoseconds nanos);

}  // namespace service
