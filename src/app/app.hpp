#pragma once

#include <cstdint>
#include <memory>

#include "app/context/app_context.hpp"
#include "app/desktop.hpp"
#include "app/shell.hpp"
#include "runtime/runtime_handle.hpp"

namespace app {

// The shell plugins in their set-up order.
inline constexpr std::string_view kPlugins[] = {"tarnwell_sysinfo", "notification", "updater", "clipboard-manager",
                                                "global-shortcut",  "fs",           "dialog",  "shell",
                                                "opener",           "deep-link",    "http",    "mihomo"};

struct AppParts {
  std::unique_ptr<shell::AppShell> shell;
  std::shared_ptr<Desktop> desktop;
};

// The start-up routine: ownership repair, single-instance guard, shell
// assembly and the event loop. Returns the process exit code.
std::int32_t run(runtime::RuntimeHandle runtime, AppParts parts, int argc, char** argv);

// The set-up hook and the run-event handler the routine gives the shell.
void setup_hook(runtime::RuntimeHandle runtime, std::shared_ptr<Desktop> desktop,
                std::shared_ptr<const app_context::AppContext> context);
void handle_run_event(runtime::RuntimeHandle runtime, Desktop& desktop, shell::RunEvent& event);

// After run(): the application asked to be started anew (the restart).
bool restart_requested();

}  // namespace app
