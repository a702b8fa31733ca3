// The application's own commands: quit and restart, lightweight mode, the
// three folders in the file manager and the loopback-exemption tool.
#include <filesystem>
#include <system_error>

#include "cmd/app_commands.hpp"
#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "feat/window/lightweight.hpp"
#include "feat/window/window.hpp"
#include "ipc/builtin_types.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/elevation.hpp"
#include "platform/known_folders.hpp"
#include "utils/dirs.hpp"

namespace cmd {
namespace {

using profile::null_or_failure;

// Carries just the error's message() to the front end; the folder and loopback bodies reject
// through it.
ipc::Answer failed(const Error& error) { return ipc::reject_with(CommandFailure::from_display(error.message())); }

runtime::Task<ipc::Answer> exit_app(const ipc::CallArgs&) {
  co_await window::quit();
  co_return ipc::resolve_null();
}

runtime::Task<ipc::Answer> restart_app(const ipc::CallArgs&) {
  co_await clash::restart_app();
  co_return ipc::resolve_null();
}

runtime::Task<ipc::Answer> entry_lightweight_mode(const ipc::CallArgs&) {
  (void)co_await lightweight::entry_lightweight_mode_async();
  // The outcome of the switch is discarded above, so the caller gets null whatever it was.
  co_return ipc::resolve_null();
}

Result<std::filesystem::path> home_folder() {
  Result<std::filesystem::path> home = dirs::app_home_dir();
  // The cause is replaced by a fixed text, which is what the front end then shows as the reason.
  if (!home.ok()) return Error("Failed to get the app home directory");
  return home;
}

Result<std::filesystem::path> logs_folder() {
  Result<std::filesystem::path> logs = dirs::app_logs_dir();
  if (!logs.ok()) return Error("Failed to get the app home directory");
  return logs;
}

Result<std::filesystem::path> core_folder() {
  QN_TRY(auto exe, platform::current_exe_path());
  // The core folder is the one holding the running executable: /opt/app/bin/client gives
  // /opt/app/bin.
  if (!exe.has_parent_path()) return Error("failed to get core dir");
  return exe.parent_path();
}

// Takes the lookup's Result unopened, so a failed lookup is returned as the status before the
// shell is involved. The closure owns its path string and borrows nothing from this frame.
runtime::Task<Status> open_folder(Result<std::filesystem::path> folder) {
  if (!folder.ok()) co_return std::move(folder).error();
  auto open = [path = folder->string()] { return platform::shell_open(path); };
  co_return co_await runtime::spawn_blocking(std::move(open));
}

// The opener is a template argument because add accepts a plain function pointer, which can't
// carry a captured one; each folder gets its own instantiation.
template <runtime::Task<Status> (*Open)()>
runtime::Task<ipc::Answer> open_folder_body(const ipc::CallArgs&) {
  Status opened = co_await Open();
  if (!opened.ok()) co_return failed(opened.error());
  co_return ipc::resolve_null();
}

Status run_loopback_tool() {
  Result<std::filesystem::path> resources = dirs::app_resources_dir();
  if (!resources.ok()) return Error("Failed to get the resource directory");
  std::filesystem::path tool = *resources / "enableLoopback.exe";
  std::error_code missing;
  (void)std::filesystem::status(tool, missing);
  // A path that can't be examined, for lack of permission for instance, answers like a missing
  // tool. Testing the error code first keeps that case from the exists overload that throws.
  if (missing || !std::filesystem::exists(tool)) return Error("enableLoopback exe not found");
  // Only a failure of run_elevated itself is an error. The tool's exit code is dropped, so a
  // nonzero one still counts as success.
  QN_TRY(auto code, platform::run_elevated(tool, {}));
  (void)code;
  return Status{};
}

runtime::Task<ipc::Answer> invoke_uwp_tool(const ipc::CallArgs&) {
  Status ran = co_await runtime::spawn_blocking(&run_loopback_tool);
  if (!ran.ok()) co_return failed(ran.error());
  co_return ipc::resolve_null();
}

// The signature is fixed to no arguments and null or a failure, so a command with arguments can't
// be registered here. The map's keys are string views, so a name must outlive the map, as literals
// do; a name already present keeps its first body.
void add(BodyMap& bodies, std::string_view name, runtime::Task<ipc::Answer> (*body)(const ipc::CallArgs&)) {
  bodies.emplace(name, ipc::CommandBody{ipc::TaskBody(body), [](declare::TypeRegistry& r) {
                                          return ipc::SignatureTypes{{}, null_or_failure(r)};
                                        }});
}

}  // namespace

// These three are plain functions, not coroutines: the folder is looked up at the call, and the
// Result moves into open_folder's own frame.
runtime::Task<Status> open_app_dir() { return open_folder(home_folder()); }
runtime::Task<Status> open_core_dir() { return open_folder(core_folder()); }
runtime::Task<Status> open_logs_dir() { return open_folder(logs_folder()); }

void add_app_commands(BodyMap& bodies) {
  add(bodies, "exit_app", &exit_app);
  add(bodies, "restart_app", &restart_app);
  add(bodies, "entry_lightweight_mode", &entry_lightweight_mode);
  add(bodies, "open_app_dir", &open_folder_body<&open_app_dir>);
  add(bodies, "open_logs_dir", &open_folder_body<&open_logs_dir>);
  add(bodies, "open_core_dir", &open_folder_body<&open_core_dir>);
  add(bodies, "invoke_uwp_tool", &invoke_uwp_tool);
}

}  // namespace cmd
