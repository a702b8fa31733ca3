#pragma once

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "runtime/time.hpp"

namespace task {

struct RetryPolicy {
  // Calls of the operation in all, the first included; 1 means no retry (0
  // is taken as 1).
  std::uint64_t max_attempts = 1;
  // Pause before each retry; zero retries at once.
  std::chrono::nanoseconds delay{0};
  // Shorter pauses before the first retries, in order (each at most
  // `delay`); `delay` before the ones after them.
  std::span<const std::chrono::nanoseconds> ramp{};
};

// The pause before call `attempt` (1 for the first retry).
inline std::chrono::nanoseconds retry_pause(const RetryPolicy& policy, std::uint64_t attempt) {
  if (attempt >= 1 && attempt <= policy.ramp.size()) return std::min(policy.ramp[attempt - 1], policy.delay);
  return policy.delay;
}

// Error payloads classifying a failed attempt. An attempt's error marked
// Permanent ends the retries; any other failure counts as Transient.
struct Transient {};
struct Permanent {};

inline Error transient(Error error) { return std::move(error).with(Transient{}); }
inline Error permanent(Error error) { return std::move(error).with(Permanent{}); }

// Awaits `operation(attempt)` (attempt 0 first, then 1, 2, ...) until it
// succeeds, fails Permanent, or the attempts are used up; returns that last
// result. `operation` returns runtime::Task<Result<T>>.
template <class F>
std::invoke_result_t<F&, std::uint64_t> retry(RetryPolicy policy, F operation) {
  auto result = co_await operation(std::uint64_t{0});
  for (std::uint64_t attempt = 1; attempt < policy.max_attempts; ++attempt) {
    if (result.ok() || result.error().template is<Permanent>()) break;
    if (auto pause = retry_pause(policy, attempt); pause > std::chrono::nanoseconds::zero()) {
      co_await runtime::sleep(std::chrono::duration_cast<runtime::Duration>(pause));
    }
    result = co_await operation(attempt);
  }
  co_return result;
}

}  // namespace task
