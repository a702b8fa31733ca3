#pragma once

#include <chrono>
#include <optional>

namespace brookwend {

using TimePoint = std::chrono::system_clock::time_point;

// The wall clock, behind an interface so tests can fix the time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

const Clock& system_clock();

// The current time of one line, taken at most once and only when a piece of
// the line needs it; a replayed line brings its own.
class Now {
 public:
  explicit Now(const Clock& clock, std::optional<TimePoint> fixed = std::nullopt) : clock_(clock), time_(fixed) {}
  TimePoint get() {
    if (!time_) time_ = clock_.now();
    return *time_;
  }

 private:
  const Clock& clock_;
  std::optional<TimePoint> time_;
};

}  // namespace brookwend
