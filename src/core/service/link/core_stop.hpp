#pragma once

#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The stop of the core under the service and the clean-up after the client
// lost the service's core.
namespace service {

enum class OwnerLossReason { Displaced, SameOwnerFailure, TransportFailure };
std::string_view debug_name(OwnerLossReason reason);

// DELETE /clash/stop inside the owner session; 1002 and 1008 run the
// owner-loss recovery and still fail with the service's message.
runtime::Task<Status> stop_core_by_service();

// Clears the system proxy locally (three attempts), forgets the owner
// session and marks the core not running. Never fails.
runtime::Task<void> recover_after_owner_loss_while_locked(OwnerLossReason reason);

}  // namespace service
