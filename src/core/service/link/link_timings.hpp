#pragma once

#include <chrono>
#include <cstdint>

namespace service {

// Bounds of the service link's waits; the defaults are the product's, tests
// shorten them (and put them back with reset_link_timings).
struct LinkTimings {
  std::uint32_t readiness_attempts = 61;
  std::chrono::milliseconds readiness_interval{500};
  std::chrono::milliseconds monitor_interval{5000};
  std::chrono::milliseconds provider_retry{15000};
  std::chrono::milliseconds stage_confirm_within{5000};
};

LinkTimings link_timings();
void set_link_timings(LinkTimings timings);
void reset_link_timings();

}  // namespace service
