#pragma once

#include <atomic>
#include <optional>
#include <type_traits>
#include <utility>

#include "error/result.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/task.hpp"

namespace runtime {

// A value set once, by the first task that asks for it. Other tasks asking
// meanwhile wait; when the loading task is cancelled or fails, the next one
// in line loads from the start. After the value is set, reading costs one
// atomic load. Can be constinit (e.g. a process-wide holder).
template <class T>
class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value, or null before it is set.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // `load` is a callable returning Task<T>; it runs at most once at a time.
  template <class F>
  Task<const T*> get_or_init(F load) {
    if (const T* value = get()) co_return value;
    auto permit = co_await loader_.acquire();
    if (const T* value = get()) co_return value;
    value_.emplace(co_await load());
    ready_.store(true, std::memory_order_release);
    co_return &*value_;
  }

  // Same with a loader returning Task<Result<T>>: a failure goes to this
  // caller only, and the next one in line tries again.
  template <class F>
  Task<Result<const T*>> get_or_try_init(F load) {
    if (const T* value = get()) co_return value;
    auto permit = co_await loader_.acquire();
    if (const T* value = get()) co_return value;
    auto loaded = co_await load();
    if (!loaded) co_return std::move(loaded).error();
    value_.emplace(std::move(loaded).value());
    ready_.store(true, std::memory_order_release);
    co_return &*value_;
  }

 private:
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
  // Elects the one loader; it is handed on in arrival order.
  Semaphore loader_{1};
};

}  // namespace runtime
