#include "core/service/link/service_actions.hpp"

#include <fmt/format.h>

#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/service/link/core_install.hpp"
#include "core/service/link/service_probe.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
using runstate::PendingAction;
using runstate::RunState;

Status (*blocking_routine(PendingAction action))() {
  switch (action) {
    case PendingAction::Install:
      return &install_service;
    case PendingAction::Uninstall:
      return &uninstall_service;
    case PendingAction::Reinstall:
      return &reinstall_service;
    case PendingAction::ForceReinstall:
      return &force_reinstall_service;
  }
  return &install_service;
}

runtime::Task<Status> run_blocking_routine(PendingAction action) {
  Status ran = co_await runtime::spawn_blocking(blocking_routine(action));
  if (!ran.ok()) co_return std::move(ran).error().context(fmt::format("{} failed", action_label(action)));
  co_return ran;
}

// The tray's menu check states, icon and tooltip follow the service's new
// state.
runtime::Task<Status> refresh_tray() {
  auto desktop = handle::Handle::global().desktop();
  if (!desktop) co_return Status{};
  co_return co_await desktop->update_tray_part();
}

}  // namespace

std::string_view action_label(PendingAction action) {
  switch (action) {
    case PendingAction::Install:
      return "install service";
    case PendingAction::Uninstall:
      return "uninstall service";
    case PendingAction::Reinstall:
      return "reinstall service";
    case PendingAction::ForceReinstall:
      return "force reinstall service";
  }
  return "install service";
}

runtime::Task<Status> run_service_operation(PendingAction action) {
  Status result;
  {
    QN_CO_TRY(auto operation, RunState::global().begin_service_operation());
    result = co_await run_privileged_action(action);
  }
  if (!result.ok()) co_return result;
  Status tray = co_await refresh_tray();
  if (!tray.ok())
    QN_LOG_WARN(LogCategory::Service, "failed to refresh tray after service operation: {:#}", tray.error());
  co_return Status{};
}

runtime::Task<Status> run_privileged_action(PendingAction action) {
  RunState& state = RunState::global();
  const bool had_sidecar = state.set_pending_action(action);
  QN_LOG_INFO(LogCategory::Service, "running privileged service action {}", runstate::debug_name(action));
  Status result = co_await run_blocking_routine(action);
  if (result.ok()) {
    if (action == PendingAction::Uninstall) {
      state.set_service_health(runstate::ServiceHealthKind::not_installed());
    } else {
      result = co_await wait_for_service_ipc();
    }
  } else {
    std::uint64_t generation = state.begin_probe();
    runstate::ServiceHealthKind detected = co_await runstate::detect_service_health();
    runstate::ServiceHealthKind in_force = state.apply_probe_result(std::move(detected), generation);
    QN_LOG_WARN(LogCategory::Service, "privileged service action {} did not complete ({:#}); service is {}",
                runstate::debug_name(action), result.error(), in_force.debug());
  }
  if (!result.ok() && had_sidecar && state.allow_sidecar_unless_ready()) {
    QN_LOG_INFO(LogCategory::Service, "restored the Sidecar this session had already settled on");
  }
  co_return result;
}

}  // namespace service
