#pragma once

#include <atomic>

namespace runtime::detail {

// A lock for the few instructions a primitive spends on its own state,
// constant-initialised so the primitive can be constinit: std::mutex is not
// constexpr-constructible everywhere (mingw-w64's posix threads). A locker
// that finds it taken sleeps on the flag once its short spin is over.
class ShortLock {
 public:
  constexpr ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void lock() noexcept {
    while (locked_.test_and_set(std::memory_order_acquire)) locked_.wait(true, std::memory_order_relaxed);
  }

  void unlock() noexcept {
    locked_.clear(std::memory_order_release);
    locked_.notify_one();
  }

 private:
  std::atomic_flag locked_;
};

}  // namespace runtime::detail
