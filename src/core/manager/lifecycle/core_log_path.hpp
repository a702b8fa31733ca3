#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace dirs {

// The log file of the core that runs now: the service's while the service
// runs it, else the sidecar's. The file itself is not created.
Result<std::filesystem::path> current_core_log_path();

}  // namespace dirs
