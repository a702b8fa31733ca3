#include "core/service/link/link_timings.hpp"

#include <mutex>

namespace service {
namespace {

std::mutex timings_lock;
LinkTimings current;

}  // namespace

LinkTimings link_timings() {
  std::lock_guard guard(timings_lock);
  return current;
}

void set_link_timings(LinkTimings timings) {
  std::lock_guard guard(timings_lock);
  current = timings;
}

void reset_link_timings() { set_link_timings(LinkTimings{}); }

}  // namespace service
