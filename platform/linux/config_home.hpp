#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform::linux_impl {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
// Computed, not created.
Result<std::filesystem::path> config_home();

}  // namespace platform::linux_impl
