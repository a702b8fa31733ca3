#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace profile_script {

// What one script may use. The engine counts no loop iterations, so a
// script that does not end is stopped by the wall-time limit alone.
struct ScriptLimits {
  std::chrono::milliseconds wall_time{5000};
  // The engine's garbage-collected heap; a run that needs more fails with
  // the engine's "out of memory". The large generated subscription takes
  // about 2 MiB of it.
  std::uint32_t heap_bytes = 256u * 1024 * 1024;
};

// "5s", or "250ms" for limits that are not whole seconds.
std::string limit_text(std::chrono::milliseconds limit);

}  // namespace profile_script
