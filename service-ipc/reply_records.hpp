#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/record.hpp"
#include "service-ipc/protocol_info.hpp"
#include "service-ipc/service_enums.hpp"

// The records the service sends as the data of its replies. They decode
// strictly (record tables: exact keys, repeated keys refused, null only for
// optional fields, integers within their width) and also from the array of
// their values in field order.
namespace tarnwell_service_ipc {

struct CoreRequirement;

struct CoreInspection {
  std::string name;
  CoreAvailability availability;

  static const record::Table<CoreInspection>& record_table();
  bool operator==(const CoreInspection&) const = default;
};

struct InstallationStatus {
  std::string service_sha256;
  ProtocolInfo protocol;
  std::vector<CoreInspection> cores;
  bool core_busy = false;

  // The build is the expected one, the protocol fits the client, the list is
  // not empty and every required core is listed as ready. Digests are not
  // compared here.
  bool satisfies(const std::vector<CoreRequirement>& requirements) const;

  static const record::Table<InstallationStatus>& record_table();
  // Compact JSON in field order (the installer's failure report).
  void write_json(std::string& out) const;
  bool operator==(const InstallationStatus&) const = default;
};

// The installer's report of an installation that failed its verification;
// also the error payload that carries it.
struct InstallationVerificationError {
  InstallationStatus status;

  // "installation finished without satisfying the requested service and
  // cores", then one part per core that is not ready.
  std::string to_text() const;

  static const record::Table<InstallationVerificationError>& record_table();
  void write_json(std::string& out) const;
  bool operator==(const InstallationVerificationError&) const = default;
};

struct OwnerSessionHandle {
  std::uint64_t generation = 0;

  static const record::Table<OwnerSessionHandle>& record_table();
  bool operator==(const OwnerSessionHandle&) const = default;
};

struct StartClashResult {
  OwnerSessionHandle session;
  ProxyApplyOutcome proxy_outcome;

  static const record::Table<StartClashResult>& record_table();
  bool operator==(const StartClashResult&) const = default;
};

struct ServiceStatusSnapshot {
  bool is_active = false;
  std::optional<std::uint64_t> active_generation;
  ServiceLifecycleState service_state = ServiceLifecycleState::Starting;
  std::optional<std::uint32_t> core_pid;
  std::optional<std::uint64_t> core_started_at;
  std::optional<std::string> last_core_exit_reason;
  std::uint32_t restart_count = 0;
  std::optional<std::uint64_t> last_recovery_at;
  bool desired_core_should_be_running = false;
  std::uint64_t desired_generation = 0;
  std::uint64_t desired_updated_at = 0;
  std::optional<std::string> desired_persistence_error;

  static const record::Table<ServiceStatusSnapshot>& record_table();
  bool operator==(const ServiceStatusSnapshot&) const = default;
};

}  // namespace tarnwell_service_ipc
