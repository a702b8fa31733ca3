#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/runstate/running_mode.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace runstate {

// What the client knows about the service.
struct HealthUnknown {};
struct HealthReady {};
struct HealthNotInstalled {};
struct HealthVersionMismatch {};
struct HealthUnavailable {
  std::string reason;
};
struct ServiceHealthKind {
  std::variant<HealthUnknown, HealthReady, HealthNotInstalled, HealthVersionMismatch, HealthUnavailable> value;

  static ServiceHealthKind unknown() { return {HealthUnknown{}}; }
  static ServiceHealthKind ready() { return {HealthReady{}}; }
  static ServiceHealthKind not_installed() { return {HealthNotInstalled{}}; }
  static ServiceHealthKind version_mismatch() { return {HealthVersionMismatch{}}; }
  static ServiceHealthKind unavailable(std::string reason) { return {HealthUnavailable{std::move(reason)}}; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // The reason of Unavailable, else none.
  std::optional<std::string> reason() const;
  // "unknown", "ready", "notInstalled", "versionMismatch", "unavailable".
  std::string_view view_name() const;
  // Unknown, Ready, ..., Unavailable("reason").
  std::string debug() const;
  bool operator==(const ServiceHealthKind& other) const;
};

// A service action that waits for the user's confirmation.
enum class PendingAction : std::uint8_t { Install, Uninstall, Reinstall, ForceReinstall };
std::string_view debug_name(PendingAction action);
std::string_view view_name(PendingAction action);

struct StoredService {
  ServiceHealthKind health = ServiceHealthKind::unknown();
  std::optional<PendingAction> pending;
  bool sidecar_allowed = false;
  // StoredService { health: Ready, pending: None, sidecar_allowed: false }
  std::string debug() const;
};

// The snapshot that leaves the store; derived fields are computed.
struct RunStateView {
  RunningMode mode = RunningMode::NotRunning;
  ServiceHealthKind service = ServiceHealthKind::unknown();
  std::optional<PendingAction> pending_action;
  bool sidecar_allowed = false;
  bool is_admin = false;
  bool op_in_flight = false;

  bool service_usable() const;
  bool tun_capable() const;
  bool service_needs_attention() const;
  // The front end's JSON object, keys in their fixed order.
  std::string serialize() const;
};

// The service link's view of the settled state.
enum class ServiceStatusKind : std::uint8_t {
  Checking,
  Ready,
  NotInstalled,
  NeedsReinstall,
  InstallRequired,
  UninstallRequired,
  ReinstallRequired,
  ForceReinstallRequired,
  SidecarAllowed,
  Unavailable,
};
struct ServiceStatus {
  ServiceStatusKind kind = ServiceStatusKind::Checking;
  std::string reason;  // Unavailable only
  // Checking, ..., Unavailable("reason").
  std::string debug() const;
  bool operator==(const ServiceStatus&) const = default;
};
ServiceStatus service_status_of(const RunStateView& view);

class RunState;

// Marks a service operation in flight; its end publishes and wakes the
// settled-view waiters.
class ServiceOperationGuard {
 public:
  explicit ServiceOperationGuard(RunState& state) : state_(&state) {}
  ServiceOperationGuard(ServiceOperationGuard&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  ServiceOperationGuard& operator=(ServiceOperationGuard&&) = delete;
  ~ServiceOperationGuard();

 private:
  RunState* state_;
};

// The process-wide record of how the core can and does run. Each operation
// decides and changes under one short lock, then publishes outside it.
class RunState {
 public:
  static RunState& global();

  void set_service_health(ServiceHealthKind health);
  std::uint64_t begin_probe();
  ServiceHealthKind apply_probe_result(ServiceHealthKind health, std::uint64_t generation);
  void allow_sidecar();
  bool allow_sidecar_unless_ready();
  Status allow_sidecar_from_service_state();
  bool revoke_sidecar();
  bool set_pending_action(std::optional<PendingAction> action);
  Status request_install();
  Status fall_back_to_sidecar(ServiceHealthKind health);
  Result<ServiceOperationGuard> begin_service_operation();

  RunStateView view() const;
  // The view with the running mode's name, to the front end, after the
  // change listener (the TUN reconciliation's scheduling) has run.
  void publish() const;
  void set_change_listener(std::function<void()> listener);

  // Returns the first snapshot taken while no service operation runs.
  runtime::Task<RunStateView> settled_view();
  runtime::Task<ServiceStatus> settled_service_status();

  std::uint64_t revision() const;
  std::uint64_t observation() const;

  // Back to the state of a fresh process, for one test after another.
  void reset();

 private:
  friend class ServiceOperationGuard;
  RunState() = default;
  void end_service_operation();

  mutable std::mutex lock_;
  StoredService service_;
  std::uint64_t revision_ = 0;
  std::uint64_t observation_ = 0;
  bool op_in_flight_ = false;
  std::uint64_t settled_epoch_ = 0;  // moves when an operation ends
  mutable std::mutex listener_lock_;
  std::shared_ptr<const std::function<void()>> listener_;
};

// The client runs elevated; set by start-up from the system information.
bool is_admin();
void set_is_admin(bool admin);

}  // namespace runstate
