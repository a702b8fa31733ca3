#pragma once

#include <memory>
#include <type_traits>

#include "error/result.hpp"
#include "runtime/detail/outcome.hpp"
#include "runtime/task.hpp"
#include "runtime/task_handle.hpp"

namespace runtime {

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// Runs `work` against the clock. True when it finished (its value is in its
// outcome) — also when it finished in the same instant the limit passed;
// false when the limit passed first, in which case the work has been
// cancelled and has unwound before this returns. Rethrows the work's failure.
Task<bool> race_deadline(Task<void> work, Duration limit);

Error timed_out_error();

}  // namespace detail

// The value of timeout(): a work of type Result<U> stays a Result<U>.
template <class T>
using TimeoutResult = std::conditional_t<detail::IsResult<T>::value, T, Result<T>>;

// Runs `work` for at most `limit`. When the limit passes first, the work is
// cancelled (it stops at its next suspension point and unwinds) and the
// result is the error "deadline has elapsed" with payload TimedOut.
template <class T>
Task<TimeoutResult<T>> timeout(Duration limit, Task<T> work) {
  auto outcome = std::make_shared<detail::Outcome<T>>();
  bool finished = co_await detail::race_deadline(detail::store_into(std::move(work), outcome), limit);
  if (!finished) co_return detail::timed_out_error();
  if constexpr (std::is_void_v<T>) {
    co_return Result<void>{};
  } else {
    co_return outcome->take();
  }
}

}  // namespace runtime
