#include "service-ipc/reply_records.hpp"

#include <fmt/format.h>

namespace tarnwell_service_ipc {

const record::Table<CoreInspection>& CoreInspection::record_table() {
  static const record::Table<CoreInspection> table(
      {.name = "CoreInspection"},
      {record::field<&CoreInspection::name>("name"), record::field<&CoreInspection::availability>("availability")});
  return table;
}

const record::Table<InstallationStatus>& InstallationStatus::record_table() {
  using S = InstallationStatus;
  static const record::Table<S> table(
      {.name = "InstallationStatus"},
      {record::field<&S::service_sha256>("service_sha256"), record::field<&S::protocol>("protocol"),
       record::field<&S::cores>("cores"), record::field<&S::core_busy>("core_busy")});
  return table;
}

void InstallationStatus::write_json(std::string& out) const {
  json::Writer w(out);
  record_table().write_json(w, *this);
}

std::string InstallationVerificationError::to_text() const {
  std::string text = "installation finished without satisfying the requested service and cores";
  for (const CoreInspection& core : status.cores) {
    switch (core.availability.kind) {
      case CoreAvailability::Kind::Ready:
        break;
      case CoreAvailability::Kind::Missing:
        text += fmt::format("; {}: missing", core.name);
        break;
      case CoreAvailability::Kind::Rejected:
        text += fmt::format("; {}: rejected: {}", core.name, core.availability.reason);
        break;
      case CoreAvailability::Kind::DigestMismatch:
        text += fmt::format("; {}: digest mismatch", core.name);
        break;
    }
  }
  return text;
}

const record::Table<InstallationVerificationError>& InstallationVerificationError::record_table() {
  static const record::Table<InstallationVerificationError> table(
      {.name = "InstallationVerificationError"}, {record::field<&InstallationVerificationError::status>("status")});
  return table;
}

void InstallationVerificationError::write_json(std::string& out) const {
  json::Writer w(out);
  record_table().write_json(w, *this);
}

const record::Table<OwnerSessionHandle>& OwnerSessionHandle::record_table() {
  static const record::Table<OwnerSessionHandle> table({.name = "OwnerSessionHandle"},
                                                       {record::field<&OwnerSessionHandle::generation>("generation")});
  return table;
}

const record::Table<StartClashResult>& StartClashResult::record_table() {
  static const record::Table<StartClashResult> table(
      {.name = "StartClashResult"}, {record::field<&StartClashResult::session>("session"),
                                     record::field<&StartClashResult::proxy_outcome>("proxy_outcome")});
  return table;
}

const record::Table<ServiceStatusSnapshot>& ServiceStatusSnapshot::record_table() {
  using S = ServiceStatusSnapshot;
  static const record::Table<S> table(
      {.name = "ServiceStatusSnapshot"},
      {record::field<&S::is_active>("is_active"), record::field<&S::active_generation>("active_generation"),
       record::field<&S::service_state>("service_state"), record::field<&S::core_pid>("core_pid"),
       record::field<&S::core_started_at>("core_started_at"),
       record::field<&S::last_core_exit_reason>("last_core_exit_reason"),
       record::field<&S::restart_count>("restart_count"), record::field<&S::last_recovery_at>("last_recovery_at"),
       record::field<&S::desired_core_should_be_running>("desired_core_should_be_running"),
       record::field<&S::desired_generation>("desired_generation"),
       record::field<&S::desired_updated_at>("desired_updated_at"),
       record::field<&S::desired_persistence_error>("desired_persistence_error")});
  return table;
}

}  // namespace tarnwell_service_ipc
