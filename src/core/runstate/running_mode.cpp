#include "core/runstate/running_mode.hpp"

#include <atomic>

namespace runstate {
namespace {

constinit std::atomic<RunningMode> current_mode{RunningMode::NotRunning};

}  // namespace

std::string_view mode_name(RunningMode mode) {
  switch (mode) {
    case RunningMode::Service:
      return "Service";
    case RunningMode::Sidecar:
      return "Sidecar";
    case RunningMode::NotRunning:
      break;
  }
  return "NotRunning";
}

RunningMode running_mode() { return current_mode.load(std::memory_order_acquire); }

void set_running_mode(RunningMode mode) { current_mode.store(mode, std::memory_order_release); }

}  // namespace runstate
