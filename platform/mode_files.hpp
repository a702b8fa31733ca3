#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "error/result.hpp"

// Folders and files created with a given mode (on Windows the mode sets no
// access list: they inherit the parent's; the mode bits here).
namespace platform {

// Creates the folder with any missing parents; the new ones get mode 0700.
// An existing folder is used as it is.
Status make_private_dirs(const std::filesystem::path& dir);

// Writes the file whole, created or truncated, with mode `mode` when new.
Status write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, unsigned mode = 0600);

}  // namespace platform
