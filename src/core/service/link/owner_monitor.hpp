#pragma once

#include <cstdint>
#include <optional>

#include "service-ipc/reply_records.hpp"

// The watch over this client's hold on the service while its core runs
// there: one status sample per monitor interval, the owner-loss recovery
// when the session is lost.
//
//   service::ensure_owner_monitor();  // before the first arm
//   service::notify_state_changed();  // a watch of the new generation starts
namespace service {

// Spawns the monitor task on the calling runtime unless it runs.
void ensure_owner_monitor();
// Ends the monitor task, so another runtime can start its own.
void reset_owner_monitor();

// Logs and records a core that stopped under the service.
void record_core_stopped(const tarnwell_service_ipc::ServiceStatusSnapshot& snapshot);
void log_core_restarts(std::optional<std::uint32_t>& last_restarts,
                       const tarnwell_service_ipc::ServiceStatusSnapshot& snapshot);

}  // namespace service
