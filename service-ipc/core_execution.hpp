#pragma once

#include <memory>
#include <thread>

#include "error/result.hpp"
#include "platform/child_process.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task_handle.hpp"

// The machine-wide core-execution lock: at most one core runs, under the
// service or as the client's sidecar. Two parts, taken in this order: the
// mutex `Global\tarnwell-service.core-execution` and the legacy lock file that
// older services use. One thread per acquisition waits on, holds and
// releases both; the caller only holds a guard.
//
//   QN_TRY(auto guard, execution::acquire_core_execution());
//   auto child = spawn(...);               // only with the guard in hand
//   auto [release, signal] = runtime::oneshot::channel<bool>();
//   auto task = execution::release_on_exit(std::move(guard), child, std::move(signal));
namespace tarnwell_service_ipc::execution {

inline constexpr std::string_view kCoreExecutionMutex = "Global\\tarnwell-service.core-execution";
inline constexpr std::string_view kLegacyLockFile = "tarnwell-service.core-execution.lock";

class CoreExecutionGuard {
 public:
  struct Owner;
  CoreExecutionGuard(std::shared_ptr<Owner> owner, bool legacy_lock_held);
  CoreExecutionGuard(CoreExecutionGuard&&) noexcept;
  CoreExecutionGuard& operator=(CoreExecutionGuard&&) = delete;
  // Returns once the owner thread has released both parts and ended.
  ~CoreExecutionGuard();

  bool legacy_lock_held() const { return legacy_lock_held_; }

 private:
  std::shared_ptr<Owner> owner_;
  bool legacy_lock_held_ = false;
};

// Takes the lock without waiting for another holder ("another Service or
// Sidecar owns core execution"), then, holding it, checks for services that
// know only the legacy file (when that part was not taken) and for running
// cores.
Result<CoreExecutionGuard> acquire_core_execution();

// Holds the guard for the life of the process behind `child` (its handle from
// the spawn, never a process id looked up anew): released when the process
// has ended, when a value arrives on `release`, or when the task is dropped.
runtime::TaskHandle<void> release_on_exit(CoreExecutionGuard guard, platform::ChildProcess child,
                                          runtime::oneshot::Receiver<bool> release);

}  // namespace tarnwell_service_ipc::execution
