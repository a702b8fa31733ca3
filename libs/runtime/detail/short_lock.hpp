#pragma once

#include <atomic>
#include <thread>

namespace runtime::detail {

// A lock for the few instructions a primitive spends on its own state,
// constant-initialised so the primitive can be constinit: std::mutex is not
// constexpr-constructible everywhere (mingw-w64's posix threads). A locker
// that finds it taken yields until it is free; it does not sleep on the
// flag, as mingw's atomic wait was seen to miss a wake-up under load.
class ShortLock {
 public:
  constexpr ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void lock() noexcept {
    while (locked_.test_and_set(std::memory_order_acquire)) {
      while (locked_.test(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }

  void unlock() noexcept { locked_.clear(std::memory_order_release); }

 private:
  std::atomic_flag locked_;
};

}  // namespace runtime::detail
