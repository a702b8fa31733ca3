// The two switches to the sidecar: continuing without the service, and
// removing the service first. Both run under the update flag, then
// Config::update_lock, then the operation lock, and undo their start when
// the new sidecar does not come up.
#include <fmt/format.h>

#include "config/config.hpp"
#include "brookwend/span.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/lifecycle/sidecar_helpers.hpp"
#include "core/notify/sidecar_failure.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "core/runstate/run_state.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::lifecycle";
using runstate::RunState;
using runstate::ServiceStatusKind;

// A core already run by the service is refused under every status. With a sidecar running three
// statuses pass, and with nothing running NotInstalled and NeedsReinstall pass as well. So
// NotInstalled is accepted from NotRunning but refused from Sidecar, and a status not listed for
// its mode is refused.
bool continuation_allowed(RunningMode mode, ServiceStatusKind status) {
  switch (mode) {
    case RunningMode::Service:
      return false;
    case RunningMode::Sidecar:
      return status == ServiceStatusKind::InstallRequired || status == ServiceStatusKind::SidecarAllowed ||
             status == ServiceStatusKind::Unavailable;
    case RunningMode::NotRunning:
      return status == ServiceStatusKind::NotInstalled || status == ServiceStatusKind::NeedsReinstall ||
             status == ServiceStatusKind::InstallRequired || status == ServiceStatusKind::SidecarAllowed ||
             status == ServiceStatusKind::Unavailable;
  }
  // Reached only when the mode matches no case above; such a value is refused too.
  return false;
}

// TUN needs the service or elevation; a sidecar the user settled on without
// either cannot carry it.
runtime::Task<bool> tun_must_be_switched_off() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  if (!settings.latest()->enable_tun_mode.value_or(false)) co_return false;
  runstate::RunStateView view = RunState::global().view();
  // TUN goes off only once the picture is settled: with unknown health, an operation in flight or
  // a pending action the answer is no, since the service's state may still change. Without
  // administrator rights and with the service not installed, the answer is yes even if
  // sidecar_allowed is not set.
  co_return !view.is_admin && !view.service_usable() && !view.service.is<runstate::HealthUnknown>() &&
      !view.op_in_flight && !view.pending_action &&
      (view.sidecar_allowed || view.service.is<runstate::HealthNotInstalled>());
}

// The tray's TUN entry and icon show the setting just written. At launch the
// tray is built later from the settings, so only the switches need this.
runtime::Task<void> refresh_tray_after_tun_off() {
  auto desktop = handle::Handle::global().desktop();
  if (!desktop) co_return;
  Status tray = co_await desktop->update_tray_part();
  if (!tray.ok())
    QN_LOG_WARN(LogCategory::Tray, "failed to refresh tray after turning TUN mode off: {:#}", tray.error());
}

// TUN off when it must be, then the runtime generated into its draft; a
// failure leaves no new draft behind.
runtime::Task<Status> prepare_sidecar_runtime(bool& tun_disabled) {
  // Set before the settings are touched, so it is true even when turning TUN off then fails; it
  // means something to the caller only after a success.
  tun_disabled = co_await tun_must_be_switched_off();
  Status prepared;
  if (tun_disabled) prepared = co_await Config::disable_tun_mode();
  if (tun_disabled && prepared.ok()) co_await refresh_tray_after_tun_off();
  // A default Status is a success, so when TUN needs no change this step runs directly. It follows
  // the TUN change so that the runtime is generated with the setting already written, and is
  // skipped when that change failed.
  if (prepared.ok()) prepared = co_await runtime_gen::generate();
  if (prepared.ok()) co_return prepared;
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  runtime_layer.discard();
  co_return prepared;
}

// The rejection is added before the failure is recorded, so the recorded chain carries it too: a
// rejection "X" puts "Service core rejected: X; Sidecar fallback failed" on the error. An error
// holding a SysproxyFailure is returned with its context but not recorded as a sidecar failure.
Error record_sidecar_fallback_failure(Error error, const std::optional<std::string>& rejection) {
  if (rejection) error.context(fmt::format("Service core rejected: {}; Sidecar fallback failed", *rejection));
  if (!error.find<proxy_control::SysproxyFailure>()) notification::set_sidecar_failure(error.chain());
  return error;
}

}  // namespace

runtime::Task<Status> CoreLifecycleManager::continue_with_sidecar(std::optional<std::string> rejection) {
  brookwend::Span span("continue_with_sidecar", kLogModule, logging::Level::Info);
  auto update = CoreManager::global().begin_update();
  if (!update.ok()) co_return record_sidecar_fallback_failure(std::move(update).error(), rejection);
  // Kept in an optional so that continue_locked can release it before the slow part, the start.
  // The operation lock is a plain local and stays held until this method returns.
  std::optional<runtime::MutexGuard> config_lock(co_await Config::update_lock());
  auto operation = co_await operation_lock_.lock();
  Status continued = co_await continue_locked(config_lock);
  if (!continued.ok()) co_return record_sidecar_fallback_failure(std::move(continued).error(), rejection);
  co_return Status{};
}

// The caller must hold both locks. On the early refusals config_lock is left to the caller; once
// the runtime is prepared, or its preparation has failed, it is released here.
runtime::Task<Status> CoreLifecycleManager::continue_locked(std::optional<runtime::MutexGuard>& config_lock) {
  runstate::ServiceStatus status = co_await RunState::global().settled_service_status();
  // The mode from before the start. The later choice whether to commit the runtime draft uses this
  // value, because running_mode() will have changed by then.
  const RunningMode mode = running_mode();
  if (!continuation_allowed(mode, status.kind)) {
    co_return Error(
        fmt::format("Sidecar continuation is not allowed from {} / {}", runstate::mode_name(mode), status.debug()));
  }
  if (mode == RunningMode::NotRunning) {
    // Asked only when nothing of ours is running. A refused handoff is reported as a core already
    // running, before the permission or the settings are touched.
    auto handoff = co_await options_.service->check_sidecar_handoff();
    if (!handoff.ok()) co_return state::core_already_running_error(std::move(handoff).error());
  }
  // Must come before the runtime is prepared: tun_must_be_switched_off reads sidecar_allowed from
  // the same RunState when it decides about TUN.
  if (status.kind != ServiceStatusKind::SidecarAllowed) {
    QN_CO_CHECK(RunState::global().allow_sidecar_from_service_state());
  }
  bool tun_disabled = false;
  Status prepared = co_await prepare_sidecar_runtime(tun_disabled);
  config_lock.reset();
  // Nothing has been started yet, so withdrawing the permission is enough and roll_back_after is
  // not called. The permission goes even if it was already there on entry.
  if (!prepared.ok()) {
    RunState::global().revoke_sidecar();
    co_return prepared;
  }

  (void)co_await options_.system_proxy->stop_guard();
  Status started = co_await start_core_inner();
  // A successful start alone does not count: the core must run as a sidecar and be ready, or the
  // switch takes the same way back as a failed start.
  if (started.ok() && (running_mode() != RunningMode::Sidecar || !is_core_ready())) {
    started = Error("Sidecar did not become ready");
  }
  if (started.ok()) {
    if (mode == RunningMode::NotRunning) {
      Draft<IRuntime> runtime_layer = co_await Config::runtime();
      runtime_layer.apply();
    }
    QN_LOG_DEBUG(LogCategory::Core, "continue_with_sidecar status={} tun_disabled={} readiness_generation={}",
                 status.debug(), tun_disabled, readiness_generation());
    // Written last because the proxy must not point at a core that is not ready. A failure here
    // also undoes the sidecar that has just started.
    started = co_await apply_proxy_after_start();
  }
  if (started.ok()) co_return Status{};
  RunState::global().revoke_sidecar();
  co_return co_await roll_back_after(std::move(started).error());
}

runtime::Task<Status> CoreLifecycleManager::uninstall_service_and_start_sidecar() {
  brookwend::Span span("uninstall_service_and_start_sidecar", kLogModule, logging::Level::Info);
  QN_CO_TRY(UpdateGuard update, CoreManager::global().begin_update());
  auto config_lock = co_await Config::update_lock();
  auto operation = co_await operation_lock_.lock();
  // A failure to stop returns at once, with the service still installed and nothing to roll back.
  // From here on the first failing step skips the remaining ones and ends in roll_back_after.
  QN_CO_CHECK(co_await stop_core_releasing_proxy(false));
  Status switched = co_await options_.service->run_service_operation(runstate::PendingAction::Uninstall);
  if (switched.ok()) {
    bool tun_disabled = false;
    // Runs after the removal, so the TUN decision sees the service health as the uninstall left
    // it.
    switched = co_await prepare_sidecar_runtime(tun_disabled);
  }
  if (switched.ok()) switched = co_await start_core_inner();
  if (switched.ok() && (running_mode() != RunningMode::Sidecar || !is_core_ready())) {
    switched = Error("Sidecar did not become ready after service uninstall");
  }
  if (switched.ok()) {
    Draft<IRuntime> runtime_layer = co_await Config::runtime();
    runtime_layer.apply();
    QN_LOG_DEBUG(LogCategory::Core, "uninstall_service_and_start_sidecar readiness_generation={}",
                 readiness_generation());
    switched = co_await apply_proxy_after_start();
  }
  if (switched.ok()) co_return Status{};
  co_return co_await roll_back_after(std::move(switched).error());
}

// Gives back an error in either case, never a success: the original failure when the rollback
// worked, otherwise both failures combined into one.
runtime::Task<Status> CoreLifecycleManager::roll_back_after(Error failure) {
  Status rolled_back = co_await roll_back_sidecar();
  if (rolled_back.ok()) co_return failure;
  co_return proxy_control::combine_rollback_failure(std::move(failure), std::move(rolled_back).error())
      .context("failed to clear the proxy before rolling back");
}

}  // namespace manager
