#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// Makes the names a folder holds (the renames and new files in it) durable:
// fsync of the folder here. On Windows NTFS journals those changes itself
// and a folder has no data of its own to flush, so only that it is an
// existing folder is checked.
Status sync_directory(const std::filesystem::path& directory);

}  // namespace platform
