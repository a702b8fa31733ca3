/*
 * Carries a configuration patch through to a committed state or back to where it began.
 * apply_config_patch opens a transaction over the target layer and the runtime layer, captures the
 * configuration files, merges the patch into the draft and runs the planned effects through
 * apply_effects. Most effects read the draft's latest value, so the merge has to come before them.
 * The file is written next and the drafts are committed last; a failure before that drops the
 * drafts and hands the captured files to undo. An effect may commit a new runtime on its own,
 * which is why the runtime snapshot from the start is compared again at the end.
 */
#include "feat/executor/executor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "config/snapshot.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "core/runstate/run_state.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/service/owner_session.hpp"
#include "core/sysopt/sysopt.hpp"
#include "core/updater/update_install.hpp"
#include "draft/draft_transaction.hpp"
#include "enhance/dns_sync.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"
#include "runtime/time.hpp"
#include "service-ipc/endpoints.hpp"
#include "startup/autostart.hpp"
#include "utils/app_home_canonical.hpp"
#include "utils/dirs.hpp"
#include "utils/file_turn.hpp"

namespace executor {
namespace {

using effects::ConfigEffect;
using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::executor";

std::shared_ptr<desktop::DesktopSurface> surface() { return handle::Handle::global().desktop(); }

// The restart keeps the new runtime when the core came up on it, also when
// the restart reports a failure afterwards.
runtime::Task<Status> restart_with_new_runtime() {
  // The restart has to find the new configuration in place, so a failed generation ends here with
  // the running core untouched.
  QN_CO_CHECK(co_await runtime_gen::generate());
  manager::CoreManager& core = manager::CoreManager::global();
  // Sampled before the restart; without it a core that had been up all along could not be told
  // from one that came up on the new runtime.
  const std::uint64_t before = core.readiness_generation();
  Status restarted = co_await core.restart_core_locked();
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  if (restarted.ok()) {
    runtime_layer.apply();
    co_return Status{};
  }
  const std::uint64_t after = core.readiness_generation();
  // An odd generation counts as a core that is up. Going from 4 to 5, or from 5 to 7, means it
  // came up during this restart, so the runtime is committed despite the error. Staying at 5 means
  // the old core still runs, and ending at 6 means none is up; the draft then stays uncommitted.
  if ((after & 1) != 0 && ((before & 1) == 0 || after != before)) runtime_layer.apply();
  co_return restarted;
}

// Regenerates the runtime configuration and applies it to the running core
// under the update flag the patch holds.
runtime::Task<Status> update_core_config() {
  // Here an exit in progress is an error, while the tray effects below treat it as nothing to do.
  if (handle::Handle::global().is_exiting()) co_return Error("application is exiting");
  manager::CoreManager& core = manager::CoreManager::global();
  core.set_last_config_update(runtime::Clock::now());
  QN_CO_CHECK(co_await runtime_gen::generate());
  QN_CO_TRY(manager::ConfigUpdate update, co_await core.validate_and_apply());
  // The call itself can succeed while the configuration is found invalid. That verdict becomes an
  // error here, so the patch is undone.
  if (!update.outcome.is_valid()) co_return Error(update.outcome.text());
  co_return Status{};
}

// Reads the switch from the latest settings, which already hold the patch; an absent value counts
// as off.
runtime::Task<Status> update_auto_launch() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  const bool enabled = settings.latest()->enable_auto_launch.value_or(false);
  co_return co_await autostart::update_auto_launch(enabled, runstate::is_admin());
}

// Switching on goes through the core manager, switching off through proxy control, both recorded
// under the caller's operation. After switching off the guard is refreshed too, but its result is
// dropped and can't fail the patch.
runtime::Task<Status> sync_system_proxy(FailedOperation operation) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  bool enabled = settings.latest()->enable_system_proxy.value_or(false);
  if (enabled) co_return co_await manager::CoreManager::global().apply_system_proxy(operation);
  QN_CO_CHECK(co_await proxy_control::run_in_span(operation));
  (void)co_await sysopt::Sysopt::global().refresh_guard();
  co_return Status{};
}

runtime::Task<Status> update_hotkeys(const IKestrin& patch) {
  // Present but empty differs from absent: an empty list still goes to the desktop, while an
  // absent one leaves the hotkeys alone.
  if (!patch.hotkeys) co_return Status{};
  std::vector<std::string> hotkeys;
  for (const TriStr& entry : *patch.hotkeys) hotkeys.emplace_back(entry.view());
  std::shared_ptr<desktop::DesktopSurface> desk = surface();
  // Without a desktop surface there are no hotkeys to register, which counts as success.
  if (!desk) co_return Status{};
  co_return co_await desk->update_hotkeys(std::move(hotkeys));
}

// Both an exit in progress and a missing desktop count as success, so neither can roll a patch
// back.
runtime::Task<Status> rebuild_tray_menu() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘菜单更新");
    co_return Status{};
  }
  std::shared_ptr<desktop::DesktopSurface> desk = surface();
  if (!desk) co_return Status{};
  co_return co_await desk->rebuild_tray_menu();
}

runtime::Task<Status> update_tray_icon() {
  std::shared_ptr<desktop::DesktopSurface> desk = surface();
  if (!desk) co_return Status{};
  co_return co_await desk->update_tray_icon();
}

// Reports success in any case, so the tooltip can't make a patch fail.
runtime::Task<Status> update_tray_tooltip() {
  std::shared_ptr<desktop::DesktopSurface> desk = surface();
  if (desk) co_await desk->update_tray_tooltip();
  co_return Status{};
}

runtime::Task<Status> update_click_behavior() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘点击行为更新");
    co_return Status{};
  }
  Draft<IKestrin> settings = co_await Config::kestrin();
  // An unset event falls back to main_window, which makes the comparison below false: the left
  // click opens the menu only for tray_menu.
  std::string event(settings.latest()->tray_event ? settings.latest()->tray_event->view() : "main_window");
  std::shared_ptr<desktop::DesktopSurface> desk = surface();
  // Unlike in the refresh effects above, a missing desktop is a failure here, and it undoes the
  // whole settings patch.
  if (!desk) co_return Error("Failed to get main tray");
  co_return desk->set_tray_menu_on_left_click(event == "tray_menu");
}

runtime::Task<Status> update_lightweight_mode(const IKestrin& patch) {
  std::shared_ptr<desktop::DesktopSurface> desk = surface();
  if (!desk || !patch.enable_auto_light_weight_mode) co_return Status{};
  if (!*patch.enable_auto_light_weight_mode) {
    desk->disable_auto_lightweight_mode();
    co_return Status{};
  }
  // Taken before the wait on the timer and handed over after it, so the listener is armed against
  // the state from before the suspension.
  const std::uint64_t generation = desk->close_listener_generation();
  Status timer = co_await desk->refresh_timer();
  // A timer that can't start is only logged. The setting is still saved, but the close listener
  // isn't armed.
  if (!timer.ok()) {
    QN_LOG_ERROR(LogCategory::Lightweight, "Failed to initialize timer: {}", timer.error().message());
    co_return Status{};
  }
  QN_LOG_INFO(LogCategory::Lightweight, "开启自动轻量模式");
  desk->arm_close_listener(generation);
  co_return Status{};
}

// Takes the level from the patch, not from the draft; the collector plans this effect only when
// app_log_level is set.
Status update_log_level(const IKestrin& patch) {
  auto level = static_cast<brookwend::FilterLevel>(IKestrin::get_log_level(patch));
  return logging::global().update_level(level);
}

// The size arrives in KiB and the service is sent bytes: 128 becomes 131072. Failure has two
// forms, a call that gets no reply and a reply with a nonzero code, and both come back as errors.
runtime::Task<Status> send_writer_limits(std::uint64_t size_kib, std::uint64_t count) {
  QN_CO_TRY(tarnwell_service_ipc::OwnerCredentials credentials, dirs::app_home_dir_canonical());
  QN_CO_TRY(std::shared_ptr<const tarnwell_service_ipc::OwnerSessionProof> session, service::owner_session());
  tarnwell_service_ipc::WriterConfig writer{"", size_kib * 1024, count};
  auto reply = co_await tarnwell_service_ipc::client::writer(std::move(credentials), *session, std::move(writer));
  if (!reply.ok()) co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  if (reply->code != 0) {
    QN_LOG_WARN(LogCategory::Service, "update writer rejected by service: code={}, {}", reply->code, reply->message);
    co_return Error(reply->message);
  }
  co_return Status{};
}

// Size and count come from the latest settings, so a patch of one of them
// keeps the other as stored.
runtime::Task<Status> apply_file_limits() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  Draft<IKestrin>::Snapshot latest = settings.latest();
  // A patch that sets only the count to 3 sends the stored size with it, or 128 when none is
  // stored. The count falls back to 8 in the same way.
  const std::uint64_t size = latest->app_log_max_size.value_or(128);
  const std::uint64_t count = latest->app_log_max_count ? static_cast<std::uint64_t>(*latest->app_log_max_count) : 8;
  QN_CO_CHECK(logging::global().update_file_limits(size, count));
  // The local logger has its limits by now; only in service mode is there a second writer to tell.
  // A failure there is logged and doesn't undo the patch.
  if (runstate::running_mode() != runstate::RunningMode::Service) co_return Status{};
  Status sent = co_await send_writer_limits(size, count);
  if (!sent.ok()) QN_LOG_WARN(LogCategory::Service, "failed to update service writer config: {:#}", sent.error());
  co_return Status{};
}

// A core configuration patch stands even if the tray can't show it. For a settings patch the same
// two failures are final.
bool tolerated(PatchTarget target, ConfigEffect effect) {
  return target == PatchTarget::CoreConfig &&
         (effect == ConfigEffect::RefreshTrayMenu || effect == ConfigEffect::RefreshTrayIcon);
}

// Keeps the hours within 1 to 168: 0 becomes 1, 500 becomes 168, and an absent value becomes 24.
std::uint64_t backup_interval(const IKestrin& settings) {
  return std::clamp<std::uint64_t>(settings.auto_backup_interval_hours.value_or(24), 1, 168);
}

// The layer's file from its latest value, in the file's turn for kestrin.yaml
// so that no older save lands after this one.
runtime::Task<Status> write_layer_file(const PatchRequest& request, const Draft<IClashTemp>& clash,
                                       const Draft<IKestrin>& settings, std::optional<runtime::MutexGuard>& turn) {
  // A core configuration is saved whatever persist says; the flag below governs settings only.
  if (request.target == PatchTarget::CoreConfig) co_return co_await IClashTemp::save_config(*clash.latest());
  if (!request.persist) co_return Status{};
  QN_CO_TRY(std::filesystem::path path, dirs::kestrin_path());
  // The guard is stored in the caller's optional so that it outlives this function. Released on
  // return, it would let another save in between this write and the commit.
  turn.emplace(co_await help::file_turn(path));
  co_return co_await IKestrin::save_file(*settings.latest());
}

// Answers with the original failure once the files are back. If the restore fails as well, both
// errors are combined, so neither is lost.
runtime::Task<Status> undo(Error failure, std::vector<snapshot::ConfigSnapshot> files,
                           const Draft<IRuntime>& runtime_layer, const Draft<IRuntime>::Snapshot& runtime_before) {
  if (runtime_layer.committed() != runtime_before) {
    // An effect already put a new runtime configuration in force; its file
    // stays as the effect wrote it.
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    // Restoring this file would leave the old configuration on disk beside a core running on the
    // new one.
    std::erase_if(files, [](const snapshot::ConfigSnapshot& file) { return file.path.filename() == "tarnwell.yaml"; });
  }
  Status restored = co_await snapshot::restore(std::move(files));
  if (runtime_layer.committed() != runtime_before) dns::request_override_sync();
  if (!restored.ok())
    co_return proxy_control::combine_rollback_failure(std::move(failure), std::move(restored).error());
  co_return failure;
}

}  // namespace

// Runs one effect by dispatching on its code. The language, hotkeys, lightweight and log level
// effects look at the patch; the others go by the stored layers, so the patch must be merged into
// the draft before the call.
runtime::Task<Status> apply_effects(ConfigEffect effect, const IKestrin& patch, FailedOperation operation) {
  switch (effect) {
    case ConfigEffect::RestartCore:
      co_return co_await restart_with_new_runtime();
    case ConfigEffect::ApplyCoreConfig:
      co_return co_await update_core_config();
    case ConfigEffect::UpdateAutoLaunch:
      co_return co_await update_auto_launch();
    case ConfigEffect::UpdateLanguage:
      if (patch.language) {
        if (std::shared_ptr<desktop::DesktopSurface> desk = surface())
          desk->apply_language(std::string(*patch.language));
      }
      co_return Status{};
    case ConfigEffect::UpdateSystemProxy:
      co_return co_await sync_system_proxy(operation);
    case ConfigEffect::UpdateHotkeys:
      co_return co_await update_hotkeys(patch);
    case ConfigEffect::RefreshTrayMenu:
      co_return co_await rebuild_tray_menu();
    case ConfigEffect::RefreshTrayIcon:
      co_return co_await update_tray_icon();
    case ConfigEffect::RefreshTrayTooltip:
      co_return co_await update_tray_tooltip();
    case ConfigEffect::UpdateTrayClickAction:
      co_return co_await update_click_behavior();
    case ConfigEffect::UpdateLightweightMode:
      co_return co_await update_lightweight_mode(patch);
    case ConfigEffect::UpdateLogLevel:
      co_return update_log_level(patch);
    case ConfigEffect::UpdateLogFileLimits:
      co_return co_await apply_file_limits();
  }
  co_return Status{};
}

runtime::Task<Status> apply_config_patch(const PatchRequest& request) {
  // Held until the coroutine ends, so it also covers the undo. If it can't be had, nothing has
  // changed yet.
  QN_CO_TRY(manager::UpdateGuard update, manager::CoreManager::global().begin_update());
  Draft<IClashTemp> clash = co_await Config::clash();
  Draft<IKestrin> settings = co_await Config::kestrin();
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  std::shared_ptr<DraftLayer> target = request.target == PatchTarget::CoreConfig ? clash.layer() : settings.layer();
  QN_CO_TRY(DraftTransaction transaction, DraftTransaction::begin({target, runtime_layer.layer()}));
  // Kept to notice later whether an effect or the commit has put another runtime in force.
  Draft<IRuntime>::Snapshot runtime_before = runtime_layer.committed();
  // Must precede the effects, since a restart or reload may already rewrite files that undo has to
  // bring back.
  QN_CO_TRY(std::vector<snapshot::ConfigSnapshot> files, co_await snapshot::capture());

  // Core configuration patches carry no settings. Effects that look at the patch then find an
  // empty record, not a null pointer.
  const IKestrin no_settings;
  const IKestrin* effects_patch = &no_settings;
  if (request.target == PatchTarget::CoreConfig) {
    const yaml::Mapping& patch = *std::get<const yaml::Mapping*>(request.patch);
    clash.edit_draft([&patch](IClashTemp& record) { IClashTemp::patch_config(record, patch); });
  } else {
    effects_patch = std::get<const IKestrin*>(request.patch);
    settings.edit_draft([effects_patch](IKestrin& record) { IKestrin::patch_config(record, *effects_patch); });
  }

  Status outcome;
  // Goes in ascending code order and stops at the first failure that isn't tolerated; later
  // effects don't run.
  for (ConfigEffect effect : request.plan.effects) {
    Status ran = co_await apply_effects(effect, *effects_patch, request.operation);
    if (ran.ok()) continue;
    if (tolerated(request.target, effect)) {
      QN_LOG_ERROR(LogCategory::Tray, "{}", ran.error().chain());
      continue;
    }
    outcome = std::move(ran);
    break;
  }
  std::optional<runtime::MutexGuard> turn;
  // Written before the commit, so a failed write can still drop the drafts. After a failed effect
  // the file isn't touched.
  if (outcome.ok()) outcome = co_await write_layer_file(request, clash, settings, turn);
  if (!outcome.ok()) {
    { DraftTransaction dropped = std::move(transaction); }
    co_return co_await undo(std::move(outcome).error(), std::move(files), runtime_layer, runtime_before);
  }

  std::move(transaction).commit();
  // Given up only after the commit, so a save waiting for its turn follows settings that are
  // already committed.
  turn.reset();
  if (runtime_layer.committed() != runtime_before) dns::request_override_sync();
  if (request.target == PatchTarget::CoreConfig) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_return Status{};
  }
  // Comparing the optional with false holds only for an explicit false; a patch without the key
  // leaves the cache alone.
  if (effects_patch->auto_check_update == false) co_await updater::invalidate_update_cache();
  if (request.plan.effects.contains(ConfigEffect::ApplyCoreConfig)) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
  }
  if (request.plan.backup_schedule_changed) {
    // Read from the committed record, not from the patch: a patch that changes only the interval
    // still hands over the stored switches.
    Draft<IKestrin>::Snapshot committed = settings.committed();
    if (std::shared_ptr<desktop::DesktopSurface> desk = surface()) {
      desk->refresh_backup_schedule(backup_interval(*committed), committed->enable_auto_backup_schedule.value_or(false),
                                    committed->auto_backup_on_change.value_or(true));
    }
  }
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  co_return Status{};
}

}  // namespace executor
