#pragma once

#include <cstdint>
#include <filesystem>

#include "core/manager/apply_way.hpp"
#include "core/notify/failed_operation.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace manager {

// What applying a configuration needs of the core lifecycle, which owns the
// core process, its readiness and the operation lock. The lifecycle installs
// itself with CoreManager::set_lifecycle at start-up.
class CoreLifecycle {
 public:
  virtual ~CoreLifecycle() = default;

  // Bit 0 set while the running core is ready; every readiness transition
  // moves the counter on by at least 2.
  virtual std::uint64_t readiness_generation() const = 0;

  // Under the operation lock: stops the core, starts it again by the start
  // decision, confirms its readiness and applies the system proxy again.
  virtual runtime::Task<Status> restart_core_locked() = 0;

  // The route of a core run by the service: under the operation lock, with
  // the running mode checked again, stages the runtime file with the
  // service and has the core reload it (Staged), or replaces the core
  // (Replaced); "core mode changed while applying service configuration"
  // when the mode is no longer Service.
  virtual runtime::Task<Result<ApplyWay>> apply_config_by_service(std::filesystem::path runtime_file) = 0;

  // Under the operation lock: writes the system proxy for the ready core and
  // refreshes its guard, failures recorded under `operation`.
  virtual runtime::Task<Status> apply_system_proxy(notification::FailedOperation operation) = 0;
};

}  // namespace manager
