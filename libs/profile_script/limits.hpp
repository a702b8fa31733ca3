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

// The engine's steps between two of its polls of the run (its interrupt
// counter's period).
inline constexpr std::uint64_t kEngineStepsPerPoll = 10'000;

// What one script may use.
struct ScriptLimits {
  std::chrono::milliseconds wall_time{5000};
  // Loop iterations as the engine counts them: the engine counts a step at
  // every jump (each turn of a loop takes one or two), every call and every
  // stretch of a regular expression's matching, and asks the run whether to
  // go on once per kEngineStepsPerPoll steps. The run stops at the poll
  // that brings the count to this limit, so the limit holds to within one
  // poll's steps.
  std::uint64_t loop_iterations = 10'000'000;
  // All the engine allocates for the run (objects, strings, array buffers,
  // its own tables); an allocation past it fails with the engine's
  // "out of memory". The large generated subscription takes about 8 MiB.
  std::uint32_t heap_bytes = 256u * 1024 * 1024;
  // How much the process's private memory may grow while the script runs:
  // the engine's heap and whatever else the process allocates meanwhile
  // (the conversions' trees among it). The run measures it between the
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
