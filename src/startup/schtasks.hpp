#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/registry.hpp"
#include "platform/task_scheduler.hpp"

// Auto-launch at logon: a Task Scheduler logon task of the current user
// ("Quenor", or "Quenor (Admin)" for an elevated client), with the per-user
// Run value as the fall-back when Task Scheduler refuses a new task.
namespace schtasks {

inline constexpr std::string_view kUserTask = "Quenor";
inline constexpr std::string_view kAdminTask = "Quenor (Admin)";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "Quenor Auto Launch";
// MAX_PATH, in UTF-16 code units, quotes included.
inline constexpr std::size_t kRunCommandLimit = 260;

enum class TaskState { Missing, Ours, Foreign };

// The SID of the process user and the open root folder.
struct TaskContext {
  std::string sid;
  platform::task_scheduler::RootFolder folder;
};

// The Run value as found: absent, or present with the key kept open for
// setting values so that it can be removed.
struct RunEntry {
  std::optional<platform::registry::Key> key;
};

// Where the executable is; the running program's path unless a caller
// names another.
using ExecutablePath = std::function<Result<std::filesystem::path>()>;

Status set_auto_launch(bool enable, bool is_admin);
Status set_auto_launch(bool enable, bool is_admin, const ExecutablePath& executable);

Result<TaskState> inspect_task(TaskContext& context, bool elevated);
Status delete_task(TaskContext& context, bool elevated);

Result<RunEntry> inspect_run_entry();
Status write_run_entry(const std::string& executable);
Status remove_run_entry(RunEntry& entry);

// The logon task's definition (Task Scheduler schema 1.2).
std::string task_definition(std::string_view sid, bool elevated, std::string_view executable);

// "\\?\C:\dir\app.exe" as "C:\dir\app.exe" when both name the same file;
// any other path unchanged.
std::string shorten_verbatim_path(std::string path);

}  // namespace schtasks
