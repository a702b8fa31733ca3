#pragma once

#include <string_view>

#include "core/runstate/run_state.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// The privileged actions on the service (install, uninstall, reinstall,
// repair) with the run state kept truthful around them: one operation at a
// time, the pending action recorded, the readiness wait after an install,
// the health detected again after a failure.
//
//   Status installed = co_await service::run_service_operation(runstate::PendingAction::Install);
namespace service {

// "install service", "uninstall service", "reinstall service",
// "force reinstall service".
std::string_view action_label(runstate::PendingAction action);

// The action under the service-operation marker ("service operation
// already running" while another runs), then the tray refreshed.
runtime::Task<Status> run_service_operation(runstate::PendingAction action);
// The action's body: its installer or uninstaller, then the health it left.
runtime::Task<Status> run_privileged_action(runstate::PendingAction action);

}  // namespace service
