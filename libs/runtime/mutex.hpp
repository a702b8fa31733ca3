#pragma once

#include <optional>

#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

namespace runtime {

// Ownership of a Mutex; dropping it unlocks.
class MutexGuard {
 public:
  void unlock() { permit_.release(); }

 private:
  friend class Mutex;
  explicit MutexGuard(SemaphorePermit permit) : permit_(std::move(permit)) {}
  SemaphorePermit permit_;
};

// A fair asynchronous mutex, for state kept across co_await: the lock passes
// to waiters in the order they arrived; try_lock() fails while anyone holds
// or waits for it. A waiter cancelled in the queue leaves it; one cancelled
// just as the lock reached it unlocks again. Can be constinit.
class Mutex {
 public:
  constexpr Mutex() = default;

  Task<MutexGuard> lock();
  std::optional<MutexGuard> try_lock();

 private:
  Semaphore permit_{1};
};

}  // namespace runtime
