/*
 * Holds at most one pending re-check deadline under a mutex: scheduling can only bring it nearer,
 * and taking it empties the slot for the next request.
 */
#include "core/service/recheck_slot.hpp"

#include <utility>

namespace service {

RecheckSlot& RecheckSlot::global() {
  static RecheckSlot slot;
  return slot;
}

void RecheckSlot::schedule(Clock::duration delay) {
  const Clock::time_point wanted = Clock::now() + delay;
  {
    std::lock_guard guard(lock_);
    // With 10 s pending, a request for 20 s returns here without a wake-up, while one for 2 s
    // replaces the deadline.
    if (deadline_ && *deadline_ <= wanted) return;
    deadline_ = wanted;
  }
  wake_.notify_one();
}

std::optional<RecheckSlot::Clock::time_point> RecheckSlot::deadline() const {
  std::lock_guard guard(lock_);
  return deadline_;
}

std::optional<RecheckSlot::Clock::time_point> RecheckSlot::take() {
  std::lock_guard guard(lock_);
  return std::exchange(deadline_, std::nullopt);
}

void schedule_recheck(std::chrono::seconds seconds, std::chrono::nanoseconds nanos) {
  RecheckSlot::global().schedule(std::chrono::duration_cast<RecheckSlot::Clock::duration>(seconds + nanos));
}

}  // namespace service
