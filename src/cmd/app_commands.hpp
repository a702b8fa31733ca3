#pragma once

#include "error/result.hpp"
#include "runtime/task.hpp"

// The folders the command bodies and the tray open in the file manager, as
// they are: neither checked nor created.
namespace cmd {

runtime::Task<Status> open_app_dir();
runtime::Task<Status> open_core_dir();
runtime::Task<Status> open_logs_dir();

}  // namespace cmd
