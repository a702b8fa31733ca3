#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// Renames a file or folder within one volume in one step (MoveFileW); fails
// with ERROR_ALREADY_EXISTS when the target exists, so nothing there is
// replaced (renameat2 with RENAME_NOREPLACE here).
Status move_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
