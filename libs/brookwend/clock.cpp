#include "brookwend/clock.hpp"

namespace brookwend {

namespace {
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

const Clock& system_clock() {
  // Never destroyed, for the same reason as the line prefix cache.
  static const SystemClock* clock = new SystemClock();
  return *clock;
}

}  // namespace brookwend
