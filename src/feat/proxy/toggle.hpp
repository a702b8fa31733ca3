#pragma once

#include <optional>

#include "runtime/task.hpp"

namespace proxy {

// Flips enable_system_proxy (closing the core's connections first when it
// switches off and auto_close_connection asks so); the new value, or none
// when the change failed.
runtime::Task<std::optional<bool>> toggle_system_proxy();

}  // namespace proxy
