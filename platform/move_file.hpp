#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// Renames a file or folder within one volume in one step (MoveFileW); fails
// with ERROR_ALREADY_EXISTS when the target exists, so nothing there is
// replaced (renameat2 with RENAME_NOREPLACE here).
Status move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file within one volume, replacing the target in one step
// (MoveFileExW with MOVEFILE_REPLACE_EXISTING). Windows refuses to replace
// the program file of a running process with ERROR_ACCESS_DENIED, though
// that file may itself be moved away; Linux replaces it, so here the refusal
// happens only under the "image-lock" test hook.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
