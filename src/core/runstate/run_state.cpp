#include "core/runstate/run_state.hpp"

#include <atomic>

#include <fmt/format.h>

#include "core/notify/handle.hpp"
#include "json/writer.hpp"
#include "logging/log.hpp"
#include "runtime/watch.hpp"

namespace runstate {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::runstate";

std::atomic<bool> admin_flag{false};

runtime::watch::Sender<std::uint64_t>& settled_signal() {
  static runtime::watch::Sender<std::uint64_t> signal(0);
  return signal;
}

}  // namespace

std::optional<std::string> ServiceHealthKind::reason() const {
  if (auto* unavailable = std::get_if<HealthUnavailable>(&value)) return unavailable->reason;
  return std::nullopt;
}

std::string_view ServiceHealthKind::view_name() const {
  static constexpr std::string_view kNames[] = {"unknown", "ready", "notInstalled", "versionMismatch", "unavailable"};
  return kNames[value.index()];
}

std::string ServiceHealthKind::debug() const {
  static constexpr std::string_view kNames[] = {"Unknown", "Ready", "NotInstalled", "VersionMismatch"};
  if (auto text = reason()) return fmt::format("Unavailable(\"{}\")", *text);
  return std::string(kNames[value.index()]);
}

bool ServiceHealthKind::operator==(const ServiceHealthKind& other) const {
  return value.index() == other.value.index() && reason() == other.reason();
}

std::string_view debug_name(PendingAction action) {
  static constexpr std::string_view kNames[] = {"Install", "Uninstall", "Reinstall", "ForceReinstall"};
  return kNames[static_cast<int>(action)];
}

std::string_view view_name(PendingAction action) {
  static constexpr std::string_view kNames[] = {"install", "uninstall", "reinstall", "forceReinstall"};
  return kNames[static_cast<int>(action)];
}

std::string StoredService::debug() const {
  std::string pending_text = pending ? fmt::format("Some({})", debug_name(*pending)) : "None";
  return fmt::format("StoredService {{ health: {}, pending: {}, sidecar_allowed: {} }}", health.debug(), pending_text,
                     sidecar_allowed);
}

bool RunStateView::service_usable() const { return service.is<HealthReady>() && !op_in_flight; }
bool RunStateView::tun_capable() const { return is_admin || service_usable(); }
bool RunStateView::service_needs_attention() const {
  if (op_in_flight) return false;
  if (pending_action) return true;
  return !sidecar_allowed && (service.is<HealthUnavailable>() || service.is<HealthVersionMismatch>());
}

std::string RunStateView::serialize() const {
  auto reason = service.reason();
  return fmt::format(
      "{{\"mode\":\"{}\",\"service\":\"{}\",\"serviceUnavailableReason\":{},\"pendingAction\":{},"
      "\"sidecarAllowed\":{},\"isAdmin\":{},\"opInFlight\":{},\"serviceUsable\":{},\"tunCapable\":{},"
      "\"serviceNeedsAttention\":{}}}",
      mode_name(mode), service.view_name(), reason ? json::string_literal(*reason) : "null",
      pending_action ? json::string_literal(view_name(*pending_action)) : "null", sidecar_allowed, is_admin,
      op_in_flight, service_usable(), tun_capable(), service_needs_attention());
}

std::string ServiceStatus::debug() const {
  static constexpr std::string_view kNames[] = {"Checking",          "Ready",
                                                "NotInstalled",      "NeedsReinstall",
                                                "InstallRequired",   "UninstallRequired",
                                                "ReinstallRequired", "ForceReinstallRequired",
                                                "SidecarAllowed",    "Unavailable"};
  if (kind == ServiceStatusKind::Unavailable) return fmt::format("Unavailable(\"{}\")", reason);
  return std::string(kNames[static_cast<int>(kind)]);
}

ServiceStatus service_status_of(const RunStateView& view) {
  if (view.pending_action) {
    switch (*view.pending_action) {
      case PendingAction::Install:
        return {ServiceStatusKind::InstallRequired, {}};
      case PendingAction::Uninstall:
        return {ServiceStatusKind::UninstallRequired, {}};
      case PendingAction::Reinstall:
        return {ServiceStatusKind::ReinstallRequired, {}};
      case PendingAction::ForceReinstall:
        return {ServiceStatusKind::ForceReinstallRequired, {}};
    }
  }
  if (view.sidecar_allowed) return {ServiceStatusKind::SidecarAllowed, {}};
  if (view.service.is<HealthReady>()) return {ServiceStatusKind::Ready, {}};
  if (view.service.is<HealthNotInstalled>()) return {ServiceStatusKind::NotInstalled, {}};
  if (view.service.is<HealthVersionMismatch>()) return {ServiceStatusKind::NeedsReinstall, {}};
  if (auto reason = view.service.reason()) return {ServiceStatusKind::Unavailable, *reason};
  return {ServiceStatusKind::Checking, {}};
}

ServiceOperationGuard::~ServiceOperationGuard() {
  if (state_) state_->end_service_operation();
}

RunState& RunState::global() {
  static RunState* state = new RunState();
  return *state;
}

void RunState::set_service_health(ServiceHealthKind health) {
  {
    std::lock_guard guard(lock_);
    ++observation_;
    if (health == service_.health && !service_.pending && !service_.sidecar_allowed) return;
    service_ = StoredService{std::move(health), std::nullopt, false};
    ++revision_;
  }
  publish();
}

std::uint64_t RunState::begin_probe() {
  std::lock_guard guard(lock_);
  return ++observation_;
}

ServiceHealthKind RunState::apply_probe_result(ServiceHealthKind health, std::uint64_t generation) {
  {
    std::lock_guard guard(lock_);
    if (generation != observation_) {
      QN_LOG_DEBUG(LogCategory::Service, "discarding a stale service reading of {}; {} arrived while it ran",
                   health.debug(), service_.health.debug());
      return service_.health;
    }
    if (health == service_.health && !service_.pending && !service_.sidecar_allowed) return health;
    service_ = StoredService{health, std::nullopt, false};
    ++revision_;
  }
  publish();
  return health;
}

void RunState::allow_sidecar() {
  {
    std::lock_guard guard(lock_);
    ++observation_;
    if (service_.sidecar_allowed && !service_.pending) return;
    service_.sidecar_allowed = true;
    service_.pending.reset();
    ++revision_;
  }
  publish();
}

bool RunState::allow_sidecar_unless_ready() {
  {
    std::lock_guard guard(lock_);
    if (service_.sidecar_allowed) {
      ++observation_;
      return false;
    }
    if (service_.health.is<HealthReady>()) return false;
    service_.sidecar_allowed = true;
    service_.pending.reset();
    ++revision_;
    ++observation_;
  }
  publish();
  return true;
}

Status RunState::allow_sidecar_from_service_state() {
  {
    std::lock_guard guard(lock_);
    if (op_in_flight_) return Error("service operation already running");
    const auto& health = service_.health;
    bool unusable =
        health.is<HealthNotInstalled>() || health.is<HealthVersionMismatch>() || health.is<HealthUnavailable>();
    bool allowed =
        service_.pending == PendingAction::Install || (!service_.pending && !service_.sidecar_allowed && unusable);
    if (!allowed) return Error(fmt::format("sidecar cannot be allowed from service state {}", service_.debug()));
    service_.sidecar_allowed = true;
    service_.pending.reset();
    ++revision_;
    ++observation_;
  }
  publish();
  return {};
}

bool RunState::revoke_sidecar() {
  {
    std::lock_guard guard(lock_);
    if (!service_.sidecar_allowed) return false;
    service_.sidecar_allowed = false;
    ++revision_;
    ++observation_;
  }
  publish();
  return true;
}

bool RunState::set_pending_action(std::optional<PendingAction> action) {
  bool previous = false;
  {
    std::lock_guard guard(lock_);
    ++observation_;
    if (action == service_.pending && !service_.sidecar_allowed) return false;
    previous = service_.sidecar_allowed;
    service_.pending = action;
    service_.sidecar_allowed = false;
    ++revision_;
  }
  publish();
  return previous;
}

Status RunState::request_install() {
  {
    std::lock_guard guard(lock_);
    if (op_in_flight_) return Error("service operation already running");
    if (service_.pending == PendingAction::Install) {
      ++observation_;
    } else if (!service_.pending && !service_.sidecar_allowed && service_.health.is<HealthNotInstalled>()) {
      service_.pending = PendingAction::Install;
      ++revision_;
      ++observation_;
    }
  }
  publish();
  return {};
}

Status RunState::fall_back_to_sidecar(ServiceHealthKind health) {
  {
    std::lock_guard guard(lock_);
    if (op_in_flight_ || service_.pending) return Error("cannot fall back while a service operation is pending");
    service_ = StoredService{std::move(health), std::nullopt, true};
    ++revision_;
    ++observation_;
  }
  publish();
  return {};
}

Result<ServiceOperationGuard> RunState::begin_service_operation() {
  {
    std::lock_guard guard(lock_);
    if (op_in_flight_) return Error("service operation already running");
    op_in_flight_ = true;
    ++revision_;
    ++observation_;
  }
  publish();
  return ServiceOperationGuard(*this);
}

void RunState::end_service_operation() {
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(lock_);
    op_in_flight_ = false;
    epoch = ++settled_epoch_;
  }
  settled_signal().send(epoch);
  publish();
}

RunStateView RunState::view() const {
  RunStateView view;
  {
    std::lock_guard guard(lock_);
    view.service = service_.health;
    view.pending_action = service_.pending;
    view.sidecar_allowed = service_.sidecar_allowed;
    view.op_in_flight = op_in_flight_;
  }
  view.mode = running_mode();
  view.is_admin = is_admin();
  return view;
}

void RunState::set_change_listener(std::function<void()> listener) {
  std::lock_guard guard(listener_lock_);
  listener_ = std::make_shared<const std::function<void()>>(std::move(listener));
}

void RunState::publish() const {
  std::shared_ptr<const std::function<void()>> listener;
  {
    std::lock_guard guard(listener_lock_);
    listener = listener_;
  }
  if (listener && *listener) (*listener)();
  handle::Handle::global().emit_event(handle::RunStateChanged{view().serialize()});
}

runtime::Task<RunStateView> RunState::settled_view() {
  for (;;) {
    auto receiver = settled_signal().subscribe();
    auto snapshot = view();
    if (!snapshot.op_in_flight) co_return snapshot;
    co_await receiver.changed();
  }
}

runtime::Task<ServiceStatus> RunState::settled_service_status() {
  auto snapshot = co_await settled_view();
  co_return service_status_of(snapshot);
}

std::uint64_t RunState::revision() const {
  std::lock_guard guard(lock_);
  return revision_;
}

std::uint64_t RunState::observation() const {
  std::lock_guard guard(lock_);
  return observation_;
}

void RunState::reset() {
  std::lock_guard guard(lock_);
  service_ = StoredService{};
  revision_ = 0;
  observation_ = 0;
  op_in_flight_ = false;
}

bool is_admin() { return admin_flag.load(); }
void set_is_admin(bool admin) { admin_flag.store(admin); }

}  // namespace runstate
