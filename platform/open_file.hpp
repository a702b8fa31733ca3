#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// Opens the file or folder with the desktop's default program for its type,
// as the shell's "open" action does; returns once that program is started
// and does not wait for it.
Status open_file(const std::filesystem::path& path);

}  // namespace platform
