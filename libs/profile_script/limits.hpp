#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace profile_script {

// A script's result may hold this many values (objects and arrays count as
// one each), so that one whose size estimate is small (empty arrays, holes)
// still cannot fill the memory.
inline constexpr std::size_t kMaxResultValues = 1024 * 1024;

// What one script may use. The engine counts no loop iterations, so a
// script that does not end is stopped by the wall-time limit alone.
struct ScriptLimits {
  std::chrono::milliseconds wall_time{5000};
  // The engine's garbage-collected heap; a run that needs more fails with
  // the engine's "out of memory". The large generated subscription takes
  // about 2 MiB of it.
  std::uint32_t heap_bytes = 256u * 1024 * 1024;
  // How much the process's private memory may grow while the script runs:
  // the engine's heap, and what the engine allocates outside it (array
  // buffers, string characters, array elements), and whatever else the
  // process allocates meanwhile. The watchdog measures it between the
  // script's steps, so one step may go past it before the run is stopped.
  std::uint64_t memory_bytes = 512u * 1024 * 1024;
  // Values the script's result may hold.
  std::size_t result_values = kMaxResultValues;
};

// "5s", or "250ms" for limits that are not whole seconds.
std::string limit_text(std::chrono::milliseconds limit);

// "512 MiB", or "1000 bytes" for limits that are not whole MiB.
std::string memory_text(std::uint64_t bytes);

}  // namespace profile_script
