#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/notify/failed_operation.hpp"
#include "core/runstate/run_state.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace manager {

// What one staging of a runtime with the service came to.
struct StageAttempt {
  enum class Kind { Staged, RestartRequired, NotAttempted, RefusedKeepCore, RefusedReplaceCore, Unanswered };
  Kind kind = Kind::NotAttempted;
  // Staged: the staged configuration's path; RestartRequired: the reason in
  // its diagnostic form; the refusals and Unanswered: the message.
  std::string text;
};

// What the core lifecycle needs of the service link: the service's own
// start and stop of the core, the hand-off check before a sidecar takes
// over, the readiness wait and the owner generation.
class ServiceCoreLink {
 public:
  virtual ~ServiceCoreLink() = default;

  // Records what is known of the service in the run state (the probe).
  virtual runtime::Task<void> refresh_health() = 0;
  // Repeats the probe until the service is ready or refuses; the answer is
  // only what the probes recorded.
  virtual runtime::Task<Status> wait_service_ready(std::uint32_t attempts, std::uint32_t interval_ms) = 0;
  // Success when a sidecar may take over core execution.
  virtual runtime::Task<Status> check_sidecar_handoff() = 0;
  // One start of the core by the service; a refusal carries ServiceStartError.
  virtual runtime::Task<Status> start_core(std::filesystem::path config_file) = 0;
  virtual runtime::Task<Status> stop_core() = 0;
  virtual std::uint64_t owner_generation() const = 0;
  // Keeps the notice of a fallback to the sidecar for the front end.
  virtual void set_fallback_notice(std::string text) = 0;
  // An owner session is held and the service can stage runtimes.
  virtual bool owner_session_active() const = 0;
  // Asks the service to stage the runtime file, once more within
  // `confirm_within` when the first ask got no usable answer.
  virtual runtime::Task<StageAttempt> stage_with_confirmation(std::filesystem::path runtime_file) = 0;
  // Asks for a look at the service's provider caches after `delay`.
  virtual void schedule_recheck(std::chrono::seconds delay) = 0;
  // One privileged action on the service as a service operation.
  virtual runtime::Task<Status> run_service_operation(runstate::PendingAction action) = 0;
};

// The service start error: the service answered the start with a code.
// "failed to start Service core at {core_path} (code {code}): {message}"
struct ServiceStartError {
  std::uint16_t code = 0;
  std::string core_path;
  std::string message;
  std::string text() const;
};

// The link as it stands while no service is installed: the probe reports
// NotInstalled, nothing owns a core session, and the service starts nothing.
class NoServiceLink final : public ServiceCoreLink {
 public:
  runtime::Task<void> refresh_health() override;
  runtime::Task<Status> wait_service_ready(std::uint32_t attempts, std::uint32_t interval_ms) override;
  runtime::Task<Status> check_sidecar_handoff() override;
  runtime::Task<Status> start_core(std::filesystem::path config_file) override;
  runtime::Task<Status> stop_core() override;
  std::uint64_t owner_generation() const override { return 0; }
  void set_fallback_notice(std::string text) override;
  bool owner_session_active() const override { return false; }
  runtime::Task<StageAttempt> stage_with_confirmation(std::filesystem::path) override { co_return StageAttempt{}; }
  void schedule_recheck(std::chrono::seconds) override {}
  // Without a service link no action can run.
  runtime::Task<Status> run_service_operation(runstate::PendingAction action) override;
  std::optional<std::string> take_fallback_notice();

 private:
  std::mutex lock_;
  std::optional<std::string> notice_;
};

// What the core lifecycle needs of the system-proxy code.
class SystemProxyLink {
 public:
  virtual ~SystemProxyLink() = default;
  // Stops the system-proxy guard; true when it stopped in time.
  virtual runtime::Task<bool> stop_guard() = 0;
  // Clears the operating system's proxy settings (with its own retries);
  // a final failure is recorded under `operation`.
  virtual runtime::Task<Status> clear_with_retry(notification::FailedOperation operation) = 0;
  // Applies the system proxy as the settings ask.
  virtual runtime::Task<Status> apply(notification::FailedOperation operation) = 0;
  // Starts, restarts or stops the guard as the settings ask.
  virtual runtime::Task<Status> refresh_guard() = 0;
  // A setting this process wrote is still on.
  virtual runtime::Task<bool> written() { co_return false; }
};

// The client's own system proxy (proxy_control): written and cleared from
// this process, never through the service.
class LocalSystemProxy final : public SystemProxyLink {
 public:
  runtime::Task<bool> stop_guard() override;
  runtime::Task<Status> clear_with_retry(notification::FailedOperation operation) override;
  runtime::Task<Status> apply(notification::FailedOperation operation) override;
  runtime::Task<Status> refresh_guard() override;
  runtime::Task<bool> written() override;
};

}  // namespace manager
