#pragma once

#include <cstdint>
#include <string_view>

namespace runstate {

// How the core runs: by the service, as the client's own child (sidecar), or
// not at all. The core manager replaces it as a whole; any thread reads a
// snapshot without blocking.
enum class RunningMode : std::uint8_t { Service, Sidecar, NotRunning };

RunningMode running_mode();
// "Service", "Sidecar", "NotRunning".
std::string_view mode_name(RunningMode mode);
void set_running_mode(RunningMode mode);

}  // namespace runstate
