#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// The per-user folder whose entries start at logon (the Startup folder of
// the Start menu; $XDG_CONFIG_HOME/autostart here). Computed, not created.
Result<std::filesystem::path> startup_folder();

}  // namespace platform
