#include "core/service/monitor_trigger.hpp"

namespace service {

MonitorTrigger& MonitorTrigger::global() {
  static MonitorTrigger* trigger = new MonitorTrigger();
  return *trigger;
}

std::uint64_t MonitorTrigger::arm() {
  std::uint64_t generation = counter_.fetch_add(1) + 1;
  sender_.send(generation);
  return generation;
}

void MonitorTrigger::disarm() {
  counter_.fetch_add(1);
  sender_.send(std::nullopt);
}

bool MonitorTrigger::claim(std::uint64_t generation) {
  return counter_.compare_exchange_strong(generation, generation + 1);
}

void notify_state_changed() { MonitorTrigger::global().arm(); }
std::uint64_t owner_generation() { return MonitorTrigger::global().counter(); }

}  // namespace service
