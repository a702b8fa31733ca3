/*
 * Keeps one process-wide clock that callers fetch through clock() and set_clock swaps atomically;
 * the shared pointer keeps a fetched clock alive for its reader even when another is installed
 * meanwhile.
 */
#include "feat/window/clock.hpp"

#include <atomic>

#include "runtime/time.hpp"

namespace window {
namespace {

class SystemClock final : public Clock {
 public:
  std::uint64_t wall_millis() const override {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
  }
  runtime::Task<void> sleep_for(std::chrono::milliseconds duration) const override {
    co_await runtime::sleep(duration);
  }
};

std::atomic<std::shared_ptr<const Clock>>& installed() {
  static std::atomic<std::shared_ptr<const Clock>> clock{system_clock()};
  return clock;
}

}  // namespace

std::shared_ptr<const Clock> system_clock() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

std::shared_ptr<const Clock> clock() { return installed().load(); }

// Null puts the system clock back, so installed() never holds null and callers can dereference
// clock() unchecked.
void set_clock(std::shared_ptr<const Clock> clock) { installed().store(clock ? std::move(clock) : system_clock()); }

}  // namespace window
