#pragma once

#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace clash {

// Tells the core first; only a mode it accepted is saved in config.yaml,
// refreshed in the front end and the tray, and (when the settings ask) has
// the open connections closed. "global" first moves GLOBAL off DIRECT or
// REJECT unless the current profile records a choice for it.
runtime::Task<Status> change_clash_mode(std::string mode);

}  // namespace clash
