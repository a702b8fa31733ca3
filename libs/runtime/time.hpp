#pragma once

#include "runtime/task.hpp"

namespace runtime {

// Suspends the calling task; cancellation ends the wait early (it throws).
Task<void> sleep(Duration duration);
Task<void> sleep_until(Clock::time_point deadline);

// Lets other ready tasks run before the caller continues.
Task<void> yield_now();

}  // namespace runtime
