#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace help {

// Copies a log file that its writer may still hold to
// <log folder>/temp/<stem>_<local time %Y-%m-%d_%H-%M-%S>.log, replacing a
// copy of the same second, and returns the copy's path. The log itself is
// never changed.
Result<std::filesystem::path> create_log_snapshot(const std::filesystem::path& log_path);

}  // namespace help
