#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace platform::windows_impl {

struct CollectedRun {
  std::optional<std::int32_t> exit_code;
  std::string output;  // standard output, and standard error when merged
  std::string error;
  bool timed_out = false;
};

// Runs the program without a window, standard input empty, in a job of its
// own; collects its outputs (into one when `merge`) until they end and waits
// for its exit. When `limit` expires first, the job, and so the program and
// what it started, is ended; otherwise what it started lives on. Blocking.
Result<CollectedRun> run_collected(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& working_dir,
                                   std::optional<std::chrono::milliseconds> limit, bool merge);

}  // namespace platform::windows_impl
