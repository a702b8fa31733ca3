/*
 * Hands each notification to a parked task or stores it as one permit.
 */
#include "runtime/notify.hpp"

#include <mutex>

namespace runtime {

Task<void> Notify::notified() {
  co_await detail::park(mutex_, waiters_, [this] { return std::exchange(permit_, false); });
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (detail::is_cancelled(state)) {
    // Passes on the wake-up this task consumed, which would otherwise be lost.
    notify_one();
    detail::throw_cancelled();
  }
  co_return;
}

void Notify::notify_one() {
  std::lock_guard lock(mutex_);
  if (!waiters_.wake_one()) permit_ = true;
}

}  // namespace runtime
