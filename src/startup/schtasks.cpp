#include "startup/schtasks.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/account.hpp"
#include "platform/identity.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"
#include "startup/utf16.hpp"

namespace schtasks {
namespace fs = std::filesystem;
namespace reg = platform::registry;
namespace ts = platform::task_scheduler;
using logging::LogCategory;

namespace {

constexpr std::string_view kLogModule = "app_lib::utils::schtasks";

std::string_view task_name(bool elevated) { return elevated ? kAdminTask : kUserTask; }

std::optional<std::uint32_t> hresult(const Error& error) {
  if (const auto* h = error.find<ts::HResult>()) return h->code;
  return std::nullopt;
}

bool missing_registry_item(const Error& error) {
  return platform::system_error_code(error) == platform::kErrorFileNotFound;
}

// The value's content is not looked at: any value of that name is ours.
Status read_run_value() {
  QN_TRY(auto key, reg::Key::open(reg::Root::CurrentUser, kRunKey, reg::Access::Query));
  QN_TRY(auto value, key.get_value(kRunValue));
  return {};
}

Result<TaskContext> open_context() {
  auto folder = ts::RootFolder::open();
  if (!folder.ok()) return std::move(folder).error().context("failed to open the Task Scheduler root folder");
  QN_TRY(std::string sid, platform::process_user_sid());
  return TaskContext{std::move(sid), std::move(folder).value()};
}

// Account names are compared by the SID they stand for.
Result<std::string> principal_sid(const std::string& user_id) {
  if (user_id.starts_with("S-1-")) return user_id;
  auto sid = platform::account_sid(user_id);
  if (!sid.ok()) return std::move(sid).error().context("failed to look up account SID");
  return sid;
}

Status disable(TaskContext& context, TaskState admin, TaskState user) {
  QN_TRY(RunEntry run, inspect_run_entry());
  if (admin == TaskState::Ours) QN_CHECK(delete_task(context, true));
  if (user == TaskState::Ours) QN_CHECK(delete_task(context, false));
  return remove_run_entry(run);
}

// After a new registration: drop what the new task replaces.
Status finish_registration(TaskContext& context, bool is_admin, TaskState user, RunEntry& run) {
  if (is_admin && user == TaskState::Ours) QN_CHECK(delete_task(context, false));
  return remove_run_entry(run);
}

// True when the Run value now stands in for the refused task; false when a
// task of ours exists after all, and the refusal is the failure.
Result<bool> fall_back_to_run_entry(TaskContext& context, const Error& registration, const std::string& executable) {
  QN_TRY(TaskState user, inspect_task(context, false));
  QN_TRY(TaskState admin, inspect_task(context, true));
  if (user == TaskState::Ours || admin == TaskState::Ours) return false;
  Status written = write_run_entry(executable);
  if (!written.ok()) {
    return std::move(written).error().context(fmt::format("Task Scheduler denied registration ({})", registration));
  }
  QN_LOG_INFO(LogCategory::Setup, "Using the per-user startup entry after Task Scheduler denied registration");
  return true;
}

Status enable(TaskContext& context, bool is_admin, TaskState admin, TaskState user, const ExecutablePath& executable) {
  std::string_view name = task_name(is_admin);
  TaskState target = is_admin ? admin : user;
  if (target == TaskState::Foreign) {
    return Error(fmt::format("the {} auto-launch task belongs to another Windows account", name));
  }
  auto exe = executable();
  if (!exe.ok()) return std::move(exe).error().context("failed to get the app executable path");
  std::string path = shorten_verbatim_path(exe->string());
  QN_TRY(RunEntry run, inspect_run_entry());
  std::string xml = task_definition(context.sid, is_admin, path);
  auto creation = target == TaskState::Ours ? ts::Creation::Update : ts::Creation::Create;
  Status registered = context.folder.register_task(name, xml, creation);
  if (!registered.ok()) {
    const Error& error = registered.error();
    if (target == TaskState::Missing && !is_admin && hresult(error) == ts::kEAccessDenied) {
      QN_TRY(bool replaced, fall_back_to_run_entry(context, error, path));
      if (replaced) return {};
    }
    return Error(error).context(fmt::format("failed to register the {} task", name));
  }
  Status finished = finish_registration(context, is_admin, user, run);
  if (finished.ok()) {
    QN_LOG_INFO(LogCategory::Setup, "Registered the {} auto-launch task", name);
    return {};
  }
  if (target != TaskState::Missing) return finished;
  Status rolled_back = delete_task(context, is_admin);
  if (rolled_back.ok()) return finished;
  return std::move(finished).error().context(
      fmt::format("failed to roll back the new {} task: {:#}", name, rolled_back.error()));
}

}  // namespace

Result<TaskState> inspect_task(TaskContext& context, bool elevated) {
  std::string_view name = task_name(elevated);
  auto task = context.folder.get_task(name);
  if (!task.ok()) {
    if (hresult(task.error()) == ts::kEFileNotFound) return TaskState::Missing;
    return std::move(task).error().context(fmt::format("failed to find the {} task", name));
  }
  auto sid = principal_sid(task->principal_user_id);
  if (!sid.ok())
    return std::move(sid).error().context(fmt::format("failed to identify the owner of the {} task", name));
  return *sid == context.sid ? TaskState::Ours : TaskState::Foreign;
}

Status delete_task(TaskContext& context, bool elevated) {
  std::string_view name = task_name(elevated);
  Status deleted = context.folder.delete_task(name);
  if (!deleted.ok()) {
    if (hresult(deleted.error()) == ts::kEFileNotFound) return {};
    return std::move(deleted).error().context(fmt::format("failed to remove the {} task", name));
  }
  QN_LOG_INFO(LogCategory::Setup, "Removed the {} auto-launch task", name);
  return {};
}

Result<RunEntry> inspect_run_entry() {
  Status found = read_run_value();
  if (!found.ok()) {
    if (missing_registry_item(found.error())) return RunEntry{};
    return std::move(found).error().context("failed to inspect the per-user startup entry");
  }
  auto writable = reg::Key::open(reg::Root::CurrentUser, kRunKey, reg::Access::SetValue);
  if (!writable.ok()) {
    return std::move(writable).error().context("failed to open the current user's Run key for cleanup");
  }
  return RunEntry{std::move(writable).value()};
}

Status write_run_entry(const std::string& executable) {
  std::string command = "\"" + executable + "\"";
  if (utf16_length(command) > kRunCommandLimit) return Error("the startup command exceeds the Windows Run entry limit");
  auto key = reg::Key::create(reg::Root::CurrentUser, kRunKey, reg::Access::SetValue);
  if (!key.ok()) return std::move(key).error().context("failed to open the current user's Run key for writing");
  return key->set_value(kRunValue, reg::Value::sz(std::move(command)))
      .context("failed to write the per-user startup entry");
}

Status remove_run_entry(RunEntry& entry) {
  if (!entry.key) return {};
  Status removed = entry.key->delete_value(kRunValue);
  entry.key.reset();
  if (!removed.ok() && !missing_registry_item(removed.error())) {
    return std::move(removed).error().context("failed to remove the per-user startup entry");
  }
  return {};
}

Status set_auto_launch(bool enable_launch, bool is_admin) {
  return set_auto_launch(enable_launch, is_admin, [] { return platform::current_exe_path(); });
}

Status set_auto_launch(bool enable_launch, bool is_admin, const ExecutablePath& executable) {
  QN_TRY(TaskContext context, open_context());
  QN_TRY(TaskState admin, inspect_task(context, true));
  if (admin == TaskState::Ours && !is_admin) {
    return Error("run Quenor as administrator to manage its existing elevated auto-launch task");
  }
  QN_TRY(TaskState user, inspect_task(context, false));
  if (!enable_launch) return disable(context, admin, user);
  return enable(context, is_admin, admin, user, executable);
}

}  // namespace schtasks
