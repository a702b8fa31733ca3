#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/runstate/run_state.hpp"
#include "core/service/compatibility.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// What the client knows of the service: the status probe (the Service
// Control Manager, "/version", then "/installation" for the configured
// core), its record in the run state and the waits built on it.
namespace runstate::env {

runtime::Task<Result<service::ServiceProbe>> probe_service_status();

}  // namespace runstate::env

namespace runstate {

// Payload of a refresh error: true when the service answered but was
// refused, false when no usable answer came.
struct RefreshRejected {
  bool rejected = false;
};

bool refresh_rejected(const Error& error);

runtime::Task<Result<RunStateView>> refresh_service_health();
runtime::Task<Result<RunStateView>> wait_service_ready(std::uint32_t attempts, std::chrono::milliseconds interval);
// One probe and record before proxy work through the service.
runtime::Task<Result<RunStateView>> check_service_ready();
// After a failed action and at start-up: the registration, then the probe.
runtime::Task<ServiceHealthKind> detect_service_health();

}  // namespace runstate

namespace service {

// Why the registered Windows service is not serving, if it is not (blocking).
Result<std::optional<std::string>> stopped_service_reason();

// The readiness wait after an install: the link's readiness attempts and
// interval; an exhausted wait leaves the health Unavailable.
runtime::Task<Status> wait_for_service_ipc();

}  // namespace service
