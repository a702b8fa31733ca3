#pragma once

#include <cstdint>

#include "runtime/task.hpp"

namespace mixed_port {

// The mixed port in effect: the fallback port while a foreign program holds
// the configured one, else the settings' own port, else the core template's
// "mixed-port" (7897 when unset). Never fails.
runtime::Task<std::uint16_t> current_mixed_port();

// The mixed port the running core reports (GET /configs through the
// application handle's core client); current_mixed_port when the core does
// not answer or reports 0. Never fails; an unset handle is fatal.
runtime::Task<std::uint16_t> runtime_mixed_port();

}  // namespace mixed_port
