#include "core/runstate/running_mode.hpp"

#include <atomic>

namespace runstate {
namespace {

constinit std::atomic<RunningMode> current_mode{RunningMode::NotRunning};

}  // namespace

RunningMode running_mode() { return current_mode.load(std::memory_order_acquire); }

void set_running_mode(RunningMode mode) { current_mode.store(mode, std::memory_order_release); }

}  // namespace runstate
