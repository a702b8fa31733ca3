#pragma once

#include <cstdint>

#include "runtime/task.hpp"

namespace service {

// The generation of handled owner losses; read it before a service request
// that may answer 1002.
std::uint64_t owner_loss_generation();

// The service answered 1002 to a request sent at `generation`: while the
// core still runs under the service, the first caller to move the
// generation on ends the core instance and, under the core's operation lock,
// runs the owner recovery. Later callers for the same loss do nothing.
runtime::Task<void> on_owner_displaced(std::uint64_t generation);

}  // namespace service
