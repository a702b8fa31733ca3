#pragma once

#include <optional>

// The stand-in service under the Service Control Manager: the dispatcher,
// the control handler and the states it reports.
namespace service_standin {

// Hands the main thread to the manager, which runs the service until it is
// stopped, and gives the exit code; nothing when the process was not started
// by the manager.
std::optional<int> run_dispatched();

}  // namespace service_standin
