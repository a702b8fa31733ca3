#pragma once

#include <filesystem>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "startup/schtasks.hpp"

namespace autostart {

// Applies `enable_auto_launch` on a blocking thread, then removes the
// Startup-folder shortcuts of older versions.
runtime::Task<Status> update_auto_launch(bool enable, bool is_admin);
runtime::Task<Status> update_auto_launch(bool enable, bool is_admin, schtasks::ExecutablePath executable);

// The per-user Startup folder; an error when it does not exist.
Result<std::filesystem::path> startup_dir();

}  // namespace autostart
