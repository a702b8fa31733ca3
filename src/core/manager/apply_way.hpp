#pragma once

#include <cstdint>
#include <string_view>

namespace manager {

// How a configuration reached the running core.
enum class ApplyWay : std::uint8_t {
  Staged,     // the service staged it and the core reloaded the staged file
  Reloaded,   // the core reloaded the runtime file through its control API
  Replaced,   // the service's core was stopped and started again with it
  Restarted,  // the reload failed and the core was restarted with it
};

// "staged", "reloaded", "replaced", "restarted"
std::string_view outcome_word(ApplyWay way);

}  // namespace manager
