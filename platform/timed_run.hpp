#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace platform {

struct TimedRun {
  std::optional<std::int32_t> exit_code;  // none when it was ended by a signal
  std::string output;                     // standard output and error, interleaved as written
  bool timed_out = false;                 // killed when the limit expired
};

// Runs the program with its window hidden, standard input empty and both
// outputs collected into one buffer, in `working_dir`. When `limit` expires
// the process is killed and the run reports timed_out. Blocking.
Result<TimedRun> run_with_limit(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir, std::chrono::milliseconds limit);

}  // namespace platform
