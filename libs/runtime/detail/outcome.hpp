#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/task.hpp"

namespace runtime::detail {

// Where a task leaves its value for whoever waits on it. Written once by the
// task before it ends and read once afterwards; the hand-over is ordered by
// the waiter's synchronisation, not by this type.
template <class T>
class Outcome {
 public:
  void set(T value) { value_.emplace(std::move(value)); }
  bool has_value() const { return value_.has_value(); }
  T take() { return std::move(*value_); }

 private:
  std::optional<T> value_;
};

template <>
class Outcome<void> {
 public:
  void set() { done_ = true; }
  bool has_value() const { return done_; }
  void take() {}

 private:
  bool done_ = false;
};

// Runs `work` and leaves its value in `out`. Lets the runtime launch every
// task as a Task<void> whatever its value type.
template <class T, class Out>
Task<void> store_into(Task<T> work, Out out) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(work);
    out->set();
  } else {
    out->set(co_await std::move(work));
  }
}

// Keeps a coroutine lambda (and so its captures) alive for the whole run.
template <class F>
std::invoke_result_t<F&> invoke_owned(F f) {
  if constexpr (std::is_void_v<typename std::invoke_result_t<F&>::value_type>) {
    co_await f();
  } else {
    co_return co_await f();
  }
}

template <class F>
concept TaskFactory = std::invocable<F&> && requires(F& f) {
  typename std::invoke_result_t<F&>::value_type;
} && std::same_as<std::invoke_result_t<F&>, Task<typename std::invoke_result_t<F&>::value_type>>;

}  // namespace runtime::detail
