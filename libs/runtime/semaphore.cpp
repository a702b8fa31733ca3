#include "runtime/semaphore.hpp"

#include <mutex>

namespace runtime {

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void SemaphorePermit::release() {
  if (auto* owner = std::exchange(owner_, nullptr)) owner->give_back();
}

Task<SemaphorePermit> Semaphore::acquire() {
  co_await detail::park(mutex_, waiters_, [this] {
    if (permits_ == 0) return false;
    --permits_;
    return true;
  });
  SemaphorePermit permit(this);
  // A task cancelled just as the permit reached it must not keep it: the
  // permit goes on to the next waiter as the task unwinds.
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (detail::is_cancelled(state)) detail::throw_cancelled();
  co_return permit;
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (permits_ == 0) return std::nullopt;
  --permits_;
  return SemaphorePermit(this);
}

void Semaphore::add_permits(std::size_t count) {
  std::lock_guard lock(mutex_);
  for (; count > 0; --count) {
    if (!waiters_.wake_one()) break;
  }
  permits_ += count;
}

std::size_t Semaphore::available_permits() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

void Semaphore::give_back() { add_permits(1); }

}  // namespace runtime
