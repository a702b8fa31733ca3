#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace platform {

struct CapturedRun {
  std::optional<std::int32_t> exit_code;  // none when a signal ended it
  std::string standard_output;            // bytes as written
  std::string standard_error;
  bool timed_out = false;  // killed when its limit expired
};

// Runs the program without a console window (CREATE_NO_WINDOW), captures
// both outputs and waits for its end. Blocking.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args);

// The same with a limit: when it expires the program, and what it started,
// is killed and the run reports timed_out. Blocking.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds limit);

}  // namespace platform
