// patch_profiles_config: makes another profile current and brings the
// running core onto it; when the core does not take it, the previous
// profile is put back.
#include <atomic>
#include <optional>

#include "cmd/profile/switch_profile.hpp"

#include <boost/json.hpp>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/outcome_reply.hpp"
#include "cmd/profile_records.hpp"
#include "config/config.hpp"
#include "config/profile_operation_lock.hpp"
#include "config/profiles/selection_restore.hpp"
#include "config/profiles/store.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/send_notice.hpp"
#include "core/validate/notify_outcome.hpp"
#include "draft/draft_errors.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"

namespace cmd::profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::profile";
constexpr std::string_view kCode = "PROFILE_SWITCH_FAILED";
using logging::LogCategory;
using ::validate::ValidationOutcome;

std::atomic<bool> profile_switch_active{false};

// Ends the single flight however the switch ends, also when its task is
// dropped midway.
struct SwitchFlight {
  ~SwitchFlight() { profile_switch_active.store(false); }
};

runtime::Task<void> save_reverted_profiles(ProfilesLayer layer) {
  Status saved = co_await profiles::save_file_locked(std::move(layer));
  if (!saved.ok()) QN_LOG_WARN(LogCategory::Cmd, "异步保存恢复配置文件失败: {:#}", saved.error());
}

// Discards the switch's draft and makes the previous profile current again;
// profiles.yaml follows in the background.
runtime::Task<void> revert_current_profile(std::optional<TriStr> previous) {
  ProfilesLayer layer = co_await Config::profiles();
  layer.discard();
  if (!previous) co_return;
  QN_LOG_INFO(LogCategory::Cmd, "尝试恢复到之前的配置: {}", previous->view());
  layer.edit_draft([&previous](IProfiles& list) { list.set_current_if_exists(previous); });
  layer.apply();
  runtime::spawn([layer] { return save_reverted_profiles(layer); });
}

runtime::Task<Status> commit_current(ProfilesLayer layer, TriStr uid) {
  auto step = [uid](IProfiles& copy) -> runtime::Task<Status> {
    copy.set_current_if_exists(uid);
    co_return Status{};
  };
  co_return co_await layer.modify_committed(std::move(step));
}

bool is_conflict(const Status& status) { return !status.ok() && status.error().is<OptimisticLockError>(); }

// After a valid update: the requested uid committed (one retry after a
// conflicting writer), the node choices restored, the list saved.
runtime::Task<ipc::Answer> settle_valid(ProfilesLayer layer, std::optional<TriStr> requested) {
  layer.discard();
  if (requested) {
    Status committed = co_await commit_current(layer, *requested);
    if (is_conflict(committed)) committed = co_await commit_current(layer, *requested);
    if (!committed.ok()) {
      // The core runs the requested profile while the list kept the other
      // writer's current one: bring the core back onto the list.
      Result<manager::ConfigUpdate> back = co_await manager::CoreManager::global().update_config_with_force(true);
      if (!back.ok()) QN_LOG_WARN(LogCategory::Cmd, "更新过程发生错误: {}", back.error().message());
      co_return ipc::reject_with(CommandFailure::coded_display(kCode, committed.error().message()));
    }
  }
  profiles::request_selection_restore(profiles::RestoreKind::Restore);
  if (Status saved = co_await profiles::save_file_locked(layer); !saved.ok()) {
    QN_LOG_WARN(LogCategory::Cmd, "异步保存配置文件失败: {:#}", saved.error());
  }
  if (requested) handle::Handle::global().emit_event(handle::ProfileChanged{requested->str()});
  co_return outcome_answer(ValidationOutcome::valid());
}

runtime::Task<ipc::Answer> switch_current(std::optional<TriStr> requested) {
  runtime::MutexGuard operation = co_await profiles::operation_lock().lock();
  ProfilesLayer layer = co_await Config::profiles();
  std::optional<TriStr> previous = layer.committed()->current;
  layer.edit_draft([&requested](IProfiles& list) { list.set_current_if_exists(requested); });

  Result<manager::ConfigUpdate> update = co_await manager::CoreManager::global().update_config_with_force(true);
  if (!update.ok()) {
    std::string message = update.error().message();
    QN_LOG_WARN(LogCategory::Cmd, "更新过程发生错误: {}", message);
    co_await revert_current_profile(std::move(previous));
    notify::send_notice("config_validate::boot_error", message);
    co_return outcome_answer(ValidationOutcome::invalid(std::move(message)));
  }
  const ValidationOutcome& outcome = update->outcome;
  if (outcome.is_valid()) co_return co_await settle_valid(std::move(layer), std::move(requested));

  QN_LOG_WARN(LogCategory::Cmd, "配置验证失败: {}", outcome.text());
  co_await revert_current_profile(std::move(previous));
  if (!outcome.is_busy()) cmd::validate::notify_outcome(outcome, cmd::validate::FileKind::Yaml, "运行时配置");
  co_return outcome_answer(outcome);
}

runtime::Task<ipc::Answer> patch_profiles_config(const ipc::CallArgs& args) {
  Result<ProfileSelection> selection = args.value<ProfileSelection>("profiles");
  if (!selection.ok()) co_return ipc::reject_with(selection.error().message());
  bool idle = false;
  if (!profile_switch_active.compare_exchange_strong(idle, true)) {
    QN_LOG_INFO(LogCategory::Cmd, "当前正在切换配置，放弃请求");
    co_return outcome_answer(ValidationOutcome::busy());
  }
  SwitchFlight flight;
  co_return co_await switch_current(std::move(selection->current));
}

std::string failure_detail(const std::string& json) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(json, ec);
  const boost::json::object* failure = ec ? nullptr : value.if_object();
  const boost::json::value* detail = failure ? failure->if_contains("detail") : nullptr;
  if (!detail || !detail->is_string()) return json;
  return std::string(detail->as_string());
}

}  // namespace

runtime::Task<Status> switch_profile(std::string uid) {
  bool idle = false;
  if (!profile_switch_active.compare_exchange_strong(idle, true)) {
    QN_LOG_INFO(LogCategory::Cmd, "当前正在切换配置，放弃请求");
    co_return Status{};
  }
  SwitchFlight flight;
  ipc::Answer answer = co_await switch_current(TriStr(uid));
  if (!answer.ok) co_return Error(failure_detail(answer.json));
  co_return Status{};
}

void add_patch_profiles_config(BodyMap& bodies) {
  bodies.emplace(
      "patch_profiles_config",
      ipc::CommandBody{ipc::TaskBody(&patch_profiles_config), [](declare::TypeRegistry& r) {
                         return ipc::SignatureTypes{{r.reference_of<ProfileSelection>()}, outcome_or_failure(r)};
                       }});
}

}  // namespace cmd::profile
