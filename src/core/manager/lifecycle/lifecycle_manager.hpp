#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/runstate/core_failure.hpp"
#include "core/manager/core_lifecycle.hpp"
#include "core/manager/lifecycle/lifecycle_links.hpp"
#include "core/manager/lifecycle/sidecar_exit_watch.hpp"
#include "core/runstate/running_mode.hpp"
#include "error/result.hpp"
#include "logging/core_log_buffer.hpp"
#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "runtime/mutex.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/notify.hpp"
#include "runtime/task.hpp"

namespace mihomo {
class Mihomo;
}

namespace manager {

using runstate::RunningMode;

// What the startup decision answers.
enum class StartupDecision { Service, Sidecar, Wait };
std::string_view debug_name(StartupDecision decision);

// What the apply step does with a staging's answer.
struct ApplyDecision {
  enum class Kind { ReloadStaged, ReplaceCore, KeepCore };
  Kind kind = Kind::ReplaceCore;
  std::string text;  // ReloadStaged: the staged path; KeepCore: the service's message
};
// Logs why a staging leads to a replace.
ApplyDecision log_stage_failure(const StageAttempt& attempt);

// Bounds of the waits; the defaults are the product's, tests shorten them.
struct LifecycleTimings {
  std::uint32_t readiness_attempts = 120;
  std::chrono::milliseconds readiness_delay{100};
  std::chrono::milliseconds probe_limit{400};
  std::chrono::milliseconds sidecar_exit_limit{5000};
  std::chrono::milliseconds selection_restore_limit{3000};
};

struct LifecycleOptions {
  std::shared_ptr<mihomo::Mihomo> mihomo;
  std::shared_ptr<ServiceCoreLink> service = std::make_shared<NoServiceLink>();
  std::shared_ptr<SystemProxyLink> system_proxy = std::make_shared<LocalSystemProxy>();
  LifecycleTimings timings;
};

// The sidecar process of the current run, kept while it runs.
struct SidecarRecord {
  platform::ChildProcess child;
  std::uint64_t generation = 0;
  platform::JobObject job;
};

// The owner of the running core: how it runs, whether it is ready, why none
// runs, and the start, stop, restart and recovery of the core. One per
// process (global()); tests make their own.
class CoreLifecycleManager final : public CoreLifecycle, public std::enable_shared_from_this<CoreLifecycleManager> {
 public:
  explicit CoreLifecycleManager(LifecycleOptions options);
  ~CoreLifecycleManager() override;

  // The process's manager, installed once by start-up (and handed to the
  // configuration side with CoreManager::set_lifecycle).
  static std::shared_ptr<CoreLifecycleManager> global();
  static void set_global(std::shared_ptr<CoreLifecycleManager> manager);

  // State.
  RunningMode running_mode() const;
  void set_running_mode(RunningMode mode);
  void set_not_running();
  bool refresh_running_flag();
  bool core_running_flag() const { return core_running_.load(); }
  std::uint64_t readiness_generation() const override { return readiness_.load(); }
  std::uint64_t mark_core_ready();
  std::uint64_t mark_core_not_ready();
  bool invalidate_readiness(std::uint64_t generation);
  bool is_core_ready() const { return (readiness_.load() & 1) != 0; }
  void record_core_failure(CoreFailure failure);
  std::optional<CoreFailure> core_failure() const;
  logging::CoreLogBuffer& core_log() { return core_log_; }

  // Starts: the launch start with the mixed-port fallback; the public start
  // (operation lock, after-start work); the inner start by decision.
  runtime::Task<Result<bool>> init();
  runtime::Task<Status> start_core();
  runtime::Task<Status> start_core_inner();
  runtime::Task<StartupDecision> startup_decision();
  runtime::Task<Status> start_core_by_sidecar();
  runtime::Task<Status> start_service_with_fallback();
  // Five starts through the service, 300 ms apart; 1003 and 1004 end them.
  runtime::Task<Status> start_core_by_service_with_config(std::filesystem::path config_file);
  runtime::Task<Status> replace_service_core(std::filesystem::path runtime_file);
  runtime::Task<Status> start_sidecar_after_service_failure(Error service_failure);
  runtime::Task<Status> apply_proxy_after_start(
      notification::FailedOperation operation = notification::FailedOperation::SystemProxyRestore);
  runtime::Task<Status> apply_system_proxy(notification::FailedOperation operation) override;

  // Stops and restarts.
  runtime::Task<Status> stop_core();
  runtime::Task<Status> stop_core_releasing_proxy(bool keep_sidecar_proxy);
  runtime::Task<Status> stop_core_with_owner_cleanup();
  runtime::Task<Status> stop_sidecar();
  runtime::Task<Status> wait_sidecar_exit();
  runtime::Task<void> stop_guard_and_set_not_running();
  runtime::Task<Status> roll_back_sidecar();
  // Switches to the sidecar for this session: refused while the service runs
  // the core or the service state does not permit it; TUN off where the
  // sidecar cannot carry it. A failure names `rejection` when given and is
  // kept as the sidecar failure.
  runtime::Task<Status> continue_with_sidecar(std::optional<std::string> rejection);
  // Stops the core, removes the service and continues with the sidecar.
  runtime::Task<Status> uninstall_service_and_start_sidecar();
  runtime::Task<Status> restart_core();
  runtime::Task<Status> restart_core_locked() override;
  runtime::Task<Result<ApplyWay>> apply_config_by_service(std::filesystem::path runtime_file) override;

  // The core's control API answers within the readiness bounds, or the
  // process ended first.
  runtime::Task<Status> wait_sidecar_ready(platform::ChildProcess child, std::shared_ptr<runtime::Notify> announced);

  // The pid of the running sidecar, if one runs.
  std::optional<std::uint32_t> sidecar_pid() const;
  const std::shared_ptr<mihomo::Mihomo>& mihomo() const { return options_.mihomo; }
  SystemProxyLink& system_proxy() const { return *options_.system_proxy; }
  // Taken around every start, stop, restart and configuration change of the
  // core, and by the service link's recovery and provider installation.
  runtime::Mutex& operation_lock() { return operation_lock_; }

 private:
  struct Launched;
  runtime::Task<Result<Launched>> launch_sidecar();
  // Holds the manager only while it handles an event: a manager dropped
  // meanwhile (a test's) ends the watch instead of being used after its end.
  // `announced` is woken when the core says its API listens, and at its end.
  static runtime::Task<void> watch_sidecar_exit(std::weak_ptr<CoreLifecycleManager> owner,
                                                runtime::oneshot::Sender<bool> signal, std::uint64_t generation,
                                                platform::ProcessEvents events,
                                                std::shared_ptr<runtime::Notify> announced);
  runtime::Task<void> clean_up_after_exit(std::uint64_t generation);
  runtime::Task<Status> wait_path();
  runtime::Task<Result<bool>> init_attempt(std::uint64_t attempt);
  runtime::Task<Status> release_system_proxy(RunningMode mode, bool keep_for_sidecar);
  // Gives Config::update_lock back once the runtime is generated.
  runtime::Task<Status> continue_locked(std::optional<runtime::MutexGuard>& config_lock);
  // The failure, with the rollback's own failure on top when it failed too.
  runtime::Task<Status> roll_back_after(Error failure);

  LifecycleOptions options_;
  std::atomic<std::uint64_t> readiness_{0};
  std::atomic<bool> core_running_{false};
  mutable std::mutex failure_lock_;  // the failure slot; taken before the run-state lock
  std::optional<CoreFailure> failure_;
  runtime::Mutex operation_lock_;
  mutable std::mutex slot_lock_;  // the sidecar slot; never held across a wait
  std::shared_ptr<SidecarExitWatch> exit_watch_;
  std::optional<SidecarRecord> sidecar_;
  logging::CoreLogBuffer core_log_;
};

}  // namespace manager
