#pragma once

#include "runtime/detail/short_lock.hpp"
#include "runtime/detail/wait_queue.hpp"
#include "runtime/task.hpp"

namespace runtime {

// Wakes one waiting task, or keeps one permit for the next task that waits
// when none does (further notifications then add nothing). A permit handed
// to a waiter that is cancelled at that moment goes on to the next waiter,
// or back into store. Can be constinit.
class Notify {
 public:
  constexpr Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  Task<void> notified();
  void notify_one();

 private:
  detail::ShortLock mutex_;
  bool permit_ = false;
  detail::WaitQueue waiters_;
};

}  // namespace runtime
