#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "runtime/task.hpp"

// The clock the window rate limit and the lightweight countdown read; tests
// install one whose time they set.
namespace window {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC; 0 before that.
  virtual std::uint64_t wall_millis() const = 0;
  virtual runtime::Task<void> sleep_for(std::chrono::milliseconds duration) const = 0;
};

std::shared_ptr<const Clock> system_clock();
std::shared_ptr<const Clock> clock();
void set_clock(std::shared_ptr<const Clock> clock);

}  // namespace window
