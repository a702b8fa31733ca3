/*
 * Keeps the state that the update gate shares between threads: a flag for the running update, the
 * time of the last accepted one, and the pointers to the core and its client. The flag changes
 * hands by an atomic exchange, and the time is replaced as a whole object, so neither needs the
 * mutex that guards the pointers.
 */
#include <chrono>

#include "core/manager/core_manager.hpp"

namespace manager {
namespace {

// Updates closer together than this are one burst; unforced ones are dropped.
constexpr auto kDebounceWindow = std::chrono::milliseconds(300);

}  // namespace

UpdateGuard::~UpdateGuard() {
  // A guard that was moved from holds null and must not clear the flag, which now belongs to its
  // successor.
  if (manager_) manager_->finish_update();
}

CoreManager& CoreManager::global() {
  static CoreManager instance;
  return instance;
}

void CoreManager::set_lifecycle(std::shared_ptr<CoreLifecycle> lifecycle) {
  std::lock_guard guard(lock_);
  lifecycle_ = std::move(lifecycle);
}

void CoreManager::set_mihomo(std::shared_ptr<const mihomo::Mihomo> client) {
  std::lock_guard guard(lock_);
  mihomo_ = std::move(client);
}

// The exchange returns the old value: false means this caller took the flag, true means another
// holds it and nothing changed.
bool CoreManager::try_begin_update() { return !update_in_progress_.exchange(true); }

void CoreManager::finish_update() {
  // The flag is cleared before the wake-up, so the woken waiter can find it free.
  update_in_progress_.store(false);
  update_finished_.notify_one();
}

Result<UpdateGuard> CoreManager::begin_update() {
  if (!try_begin_update()) return Error("configuration update is already running").with(UpdateRunningError{});
  return UpdateGuard(*this);
}

void CoreManager::set_last_config_update(runtime::Clock::time_point at) {
  last_update_.store(std::make_shared<const runtime::Clock::time_point>(at));
}

std::optional<runtime::Clock::time_point> CoreManager::last_config_update() const {
  std::shared_ptr<const runtime::Clock::time_point> last = last_update_.load();
  if (!last) return std::nullopt;
  return *last;
}

// Reading and stamping are two steps; update_config_with_force calls this while it holds the
// update flag. Without an earlier update the call passes.
bool CoreManager::debounce_config_update() {
  runtime::Clock::time_point now = runtime::Clock::now();
  std::optional<runtime::Clock::time_point> last = last_config_update();
  if (last) {
    runtime::Duration elapsed = *last < now ? now - *last : runtime::Duration::zero();
    if (elapsed < kDebounceWindow) return false;
  }
  set_last_config_update(now);
  return true;
}

}  // namespace manager
