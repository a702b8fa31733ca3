#pragma once

#include <filesystem>

#include "error/result.hpp"
#include "service-ipc/owner_identity.hpp"

// The service's folders under ProgramData. The client does not use them; the
// service and its installer do.
namespace tarnwell_service_ipc {

struct ServiceLayout {
  std::filesystem::path runtime;
  std::filesystem::path root;
  std::filesystem::path service_pipe;
  std::filesystem::path owner_lock;
  std::filesystem::path pid_file;
  std::filesystem::path core_record;
  std::filesystem::path desired_state;

  std::filesystem::path bin_dir() const { return root / "bin"; }
  std::filesystem::path owner_dir(const OwnerIdentity& owner) const { return root / "users" / owner.pipe_id(); }
  std::filesystem::path active_owner_record() const { return root / "active-owner.json"; }
  std::filesystem::path owner_generation_record() const { return root / "owner-generation.json"; }
  std::filesystem::path cores_dir() const { return root / "cores"; }
  std::filesystem::path logs_dir() const { return root / "logs"; }
};

// Resolved once per process; a failure is not kept and the next call tries again.
Result<ServiceLayout> program_data_dir();

}  // namespace tarnwell_service_ipc
