// delete_profile: removes a profile with its companions and their files.
// When that decides a new current profile, the core is brought onto the new
// list in the same edit; otherwise only profiles.yaml is written.
#include <memory>
#include <optional>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/signatures.hpp"
#include "cmd/profile/timer_refresh.hpp"
#include "config/config.hpp"
#include "config/profile_operation_lock.hpp"
#include "config/profiles/file_name.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/validate/notify_outcome.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"
#include "utils/dirs.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::config::profiles";
constexpr std::string_view kCode = "PROFILE_DELETE_FAILED";
using logging::LogCategory;

// What the deletion step leaves for the steps after the commit.
struct Deletion {
  // Set as soon as the item leaves the working list, so it can be true for a rejected deletion
  // too. delete_profile returns on a rejection before it reads this.
  bool current_changed = false;
  // Filled at the end of a completed step, and empty when no profile is current afterwards.
  std::optional<TriStr> current;
  // Carried out of the step so that it is held past the commit, until delete_profile resets it.
  std::optional<manager::UpdateGuard> update;
  std::optional<::validate::ValidationOutcome> rejected;
};

// A path that cannot be resolved or a file that cannot be removed is logged and the loop goes on,
// so a leftover file does not fail the deletion. The names are taken by value because the
// coroutine may suspend while it uses them.
runtime::Task<void> remove_files(std::vector<TriStr> files) {
  for (const TriStr& file : files) {
    Result<std::filesystem::path> path = profiles::profile_file_path(file.view());
    if (!path.ok()) {
      QN_LOG_WARN(LogCategory::Config, "Failed to remove deleted profile file {}: {:#}", file.view(), path.error());
      continue;
    }
    Status removed = co_await dirs::remove_file_if_exists(*path);
    if (!removed.ok()) {
      QN_LOG_WARN(LogCategory::Config, "Failed to remove deleted profile file {}: {:#}", path->string(),
                  removed.error());
    }
  }
}

// Edits the working list inside modify_committed. An error is returned as a failed status, but a
// refusal by the core is returned as success with deletion.rejected set.
runtime::Task<Status> delete_step(IProfiles& working, std::string uid, Deletion& deletion) {
  // Copied before remove_item changes the list, as it is both the previous list given to the core
  // and the state to go back to.
  auto previous = std::make_shared<const IProfiles>(working);
  QN_CO_TRY(ItemRemoval removal, working.remove_item(uid));
  deletion.current_changed = removal.was_current;
  if (!removal.was_current) {
    QN_CO_CHECK(co_await IProfiles::save_file(working));
  } else {
    auto next = std::make_shared<const IProfiles>(working);
    QN_CO_TRY(manager::ProfilesChange change,
              co_await manager::CoreManager::global().update_config_forced_with_profiles(next, previous));
    if (!change.committed()) {
      // Puts the old list back, so the successful status below commits no change. Returning here
      // also skips remove_files, which keeps the profile's files on disk.
      working = *previous;
      deletion.rejected = std::move(change.not_applied);
      co_return Status{};
    }
    if (change.update) deletion.update.emplace(std::move(*change.update));
  }
  // Comes after the save or the core's acceptance. Removed earlier, the files would be missing for
  // a list that is still in use when the step fails.
  co_await remove_files(std::move(removal.files));
  deletion.current = working.current;
  co_return Status{};
}

// The tray's profile menu and tooltip drop the deleted profile.
runtime::Task<void> refresh_tray() {
  std::shared_ptr<desktop::DesktopSurface> desk = handle::Handle::global().desktop();
  if (!desk) co_return;
  co_await desk->update_tray_tooltip();
  Status menu = co_await desk->rebuild_tray_menu();
  if (!menu.ok()) QN_LOG_WARN(LogCategory::Cmd, "异步更新托盘菜单失败: {:#}", menu.error());
}

runtime::Task<ipc::Answer> delete_profile(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());

  // Held in an optional so that it can be released before the function ends. It is taken before
  // the profiles layer is fetched, so the whole edit runs under the lock.
  std::optional<runtime::MutexGuard> operation(co_await profiles::operation_lock().lock());
  ProfilesLayer layer = co_await Config::profiles();
  // Shared with the step, so its results can still be read after the step has been moved away.
  auto deletion = std::make_shared<Deletion>();
  // The captures live in the lambda object and not in the coroutine it starts, so whoever runs the
  // step must keep it alive until its task ends.
  auto step = [uid = *uid, deletion](IProfiles& working) -> runtime::Task<Status> {
    co_return co_await delete_step(working, uid, *deletion);
  };
  Status deleted = co_await layer.modify_committed(std::move(step));
  if (!deleted.ok()) co_return ipc::reject_with(CommandFailure::coded_fmt(kCode, deleted.error().chain()));
  // Needs its own test after the status, since a refusal by the core comes back as success.
  if (deletion->rejected) {
    cmd::validate::notify_outcome(*deletion->rejected, cmd::validate::FileKind::Yaml, "运行时配置");
    co_return ipc::reject_with(CommandFailure::coded_validation(kCode, *deletion->rejected));
  }

  // Requested while the update guard and the operation lock are still held. The guard is released
  // first and then the lock, so the tray and timer work below runs without either.
  if (deletion->current_changed) profiles::request_selection_restore(profiles::RestoreKind::Restore);
  deletion->update.reset();
  operation.reset();
  co_await refresh_tray();
  if (deletion->current_changed) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    // With no current profile left there is no uid to send, so only the refresh request above goes
    // out.
    if (deletion->current) handle::Handle::global().emit_event(handle::ProfileChanged{deletion->current->str()});
  }
  co_await refresh_timer();
  co_return ipc::resolve_null();
}

}  // namespace

void add_delete_profile(BodyMap& bodies) {
  bodies.emplace("delete_profile", ipc::CommandBody{ipc::TaskBody(&delete_profile), [](declare::TypeRegistry& r) {
                                                      return ipc::SignatureTypes{{ipc::text_of(r)}, null_or_failure(r)};
                                                    }});
}

}  // namespace cmd::profile
