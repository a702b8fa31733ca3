#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace init {

// A start-up script holds up the window, the core and the tray while it
// runs; one that has not ended after this long is stopped.
inline constexpr std::chrono::seconds kStartupScriptTimeLimit{60};

struct ScriptCommand {
  std::string program;  // looked up on PATH
  std::vector<std::string> args;
};
// "bash <path>" for ".sh", "powershell -NoProfile -File <path>" for ".ps1",
// "powershell -NoProfile -Command \"& '<path>'\"" for ".bat" (each quote of
// the path doubled; endings compared exactly), else "unsupported script
// extension: {}".
Result<ScriptCommand> script_command(const std::string& path);

// Runs the script of the startup_script setting in its own folder and waits
// for its end (within `limit`); the exit status and output are not used.
runtime::Task<Status> run_startup_script(std::chrono::milliseconds limit = kStartupScriptTimeLimit);
runtime::Task<Status> run_script(std::string path, std::chrono::milliseconds limit);

}  // namespace init
