#pragma once

#include <filesystem>
#include <vector>

#include "error/result.hpp"

namespace help {

// Removes from `dir` the temporary files of atomic_write_file (see
// temp_path_for) whose process no longer runs: what a write interrupted by a
// kill leaves behind. The files of this process and of running processes
// stay, and so does anything that is not a regular file. A missing folder
// holds nothing. Returns the removed paths; a failed removal is logged.
Result<std::vector<std::filesystem::path>> remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace help
