/*
 * Builds the mutex on a one-permit semaphore: whoever holds the permit holds the lock.
 */
#include "runtime/mutex.hpp"

namespace runtime {

Task<MutexGuard> Mutex::lock() { co_return MutexGuard(co_await permit_.acquire()); }

std::optional<MutexGuard> Mutex::try_lock() {
  auto permit = permit_.try_acquire();
  if (!permit) return std::nullopt;
  return MutexGuard(std::move(*permit));
}

}  // namespace runtime
