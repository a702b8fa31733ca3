#pragma once

#include "error/result.hpp"
#include "runtime/task.hpp"

// Whether the client may run the core itself: no core of the service, no
// stray core process, no service that knows only the legacy lock file.
namespace tarnwell_service_ipc::execution {

// Asks the service (1 s at most) whether it is compatible and idle; a silent
// service must be stopped. Then looks for running cores.
runtime::Task<Status> check_sidecar_handoff();

// Blocking checks.
Status ensure_service_stopped();
Status check_legacy_lock_users();
Status inspect_core_processes();

}  // namespace tarnwell_service_ipc::execution
