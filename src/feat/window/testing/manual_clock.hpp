#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "feat/window/clock.hpp"
#include "runtime/time.hpp"

namespace window::testing {

// A wall clock the test moves by hand; a sleep ends once the clock has been
// moved past its end. Installed for the test's life.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start_millis = 1'000'000) : now_(start_millis) {}
  std::uint64_t wall_millis() const override { return now_.load(); }
  runtime::Task<void> sleep_for(std::chrono::milliseconds duration) const override {
    std::uint64_t start = now_.load();
    auto length = static_cast<std::uint64_t>(duration.count());
    std::uint64_t end = length > UINT64_MAX - start ? UINT64_MAX : start + length;
    while (now_.load() < end) co_await runtime::sleep(std::chrono::milliseconds(2));
  }
  void advance(std::chrono::milliseconds by) { now_ += static_cast<std::uint64_t>(by.count()); }
  void set(std::uint64_t millis) { now_ = millis; }

 private:
  std::atomic<std::uint64_t> now_;
};

struct InstalledClock {
  std::shared_ptr<ManualClock> clock;
  explicit InstalledClock(std::shared_ptr<ManualClock> installed) : clock(std::move(installed)) {
    window::set_clock(clock);
  }
  ~InstalledClock() { window::set_clock(nullptr); }
  InstalledClock(const InstalledClock&) = delete;
  InstalledClock& operator=(const InstalledClock&) = delete;
};

}  // namespace window::testing
