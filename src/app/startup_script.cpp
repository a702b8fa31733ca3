#include "app/startup_script.hpp"

#include <cstdlib>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "config/config.hpp"
#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "runtime/timeout.hpp"

namespace init {
namespace {

// The program's full path from PATH.
Result<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Error(fmt::format("program not found: {}", name));
}

runtime::Task<void> drain(platform::ProcessEvents& events) {
  for (;;) {
    std::optional<platform::ProcessEvent> event = co_await events.next();
    if (!event) co_return;
  }
}

// Ends the script together with what it started in its process group: a
// killed shell alone would leave its running commands behind. False when
// not even the script itself could be ended.
bool stop_script(platform::ChildProcess& process) {
  auto job = platform::JobObject::create();
  if (job.ok() && job->assign(process).ok() && job->terminate().ok()) return true;
  return process.kill().ok();
}

}  // namespace

Result<ScriptCommand> script_command(const std::string& path) {
  if (path.ends_with(".sh")) return ScriptCommand{"bash", {path}};
  if (path.ends_with(".ps1") || path.ends_with(".bat")) {
    return ScriptCommand{"powershell", {"-NoProfile", "-File", path}};
  }
  return Error(fmt::format("unsupported script extension: {}", path));
}

runtime::Task<Status> run_script(std::string path, std::chrono::milliseconds limit) {
  QN_CO_TRY(ScriptCommand command, script_command(path));
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) co_return Error(fmt::format("script not found: {}", path));
  QN_CO_TRY(std::filesystem::path program, find_program(command.program));
  std::filesystem::path script(path);
  platform::ProcessCommand process{
      program, command.args, {}, script.has_parent_path() ? script.parent_path() : script, true};
  auto executor = co_await boost::asio::this_coro::executor;
  QN_CO_TRY(platform::SpawnedProcess spawned, platform::spawn_process(executor, process));
  Result<void> ended = co_await runtime::timeout(limit, drain(spawned.events));
  // A drain cut off by the limit may still end normally: the process's own
  // state tells whether it ended.
  if (!ended.ok() || !spawned.process.try_wait()) {
    // Reaped only once it has ended, so the wait comes before the handle goes.
    if (stop_script(spawned.process)) (void)co_await spawned.process.wait();
    co_return Error(fmt::format("start-up script did not end within {} s", limit.count() / 1000));
  }
  co_return Status{};
}

runtime::Task<Status> run_startup_script(std::chrono::milliseconds limit) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  std::optional<TriStr> script = settings.committed()->startup_script;
  if (!script || script->empty()) co_return Status{};
  co_return co_await run_script(std::string(script->view()), limit);
}

}  // namespace init
