/*
 * Runs the start-up steps that can wait: core, tray, timer, hotkeys, automatic lightweight mode
 * and automatic backup. The core starts in its own task while the other steps run one after
 * another, and the run ends once the core task has finished too. A failing step is logged and
 * doesn't stop the ones after it. Steps that depend on settings read the latest ones when their
 * turn comes.
 */
#include <fmt/format.h>

#include "app/pipeline.hpp"
#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"

namespace resolve {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::resolve";

// Returns a copy, so callers hold no draft while they wait on later steps.
runtime::Task<IKestrin> latest_settings() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return *settings.latest();
}

runtime::Task<void> init_tray(app::Desktop& desktop) {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::Tray, "应用正在退出，跳过托盘初始化");
    co_return;
  }
  IKestrin settings = co_await latest_settings();
  // An unset tray_event, or one with another value, gives false.
  bool left_click_menu = settings.tray_event && settings.tray_event->view() == "tray_menu";
  Status created = co_await desktop.create_tray(left_click_menu);
  if (!created.ok()) {
    QN_LOG_WARN(LogCategory::Tray,
                "System tray creation failed: {}, Application will continue running without tray icon",
                created.error());
    co_return;
  }
  QN_LOG_INFO(LogCategory::Tray, "System tray created successfully");
}

runtime::Task<void> init_timer(app::Desktop& desktop) {
  Status initialised = co_await desktop.timer_init();
  if (!initialised.ok()) QN_LOG_FAILURE(LogCategory::Setup, initialised.error());
}

runtime::Task<void> init_hotkey(app::Desktop& desktop) {
  IKestrin settings = co_await latest_settings();
  // Compares an optional with false: the argument is true only for an explicit false, and an unset
  // value counts as not disabled.
  co_await desktop.hotkey_init(settings.enable_global_hotkey == false);
}

runtime::Task<void> init_auto_lightweight(app::Desktop& desktop) {
  // Taken before the first suspension, so the value handed to arm_close_listener below dates from
  // before the waits.
  std::uint64_t generation = desktop.close_listener_generation();
  IKestrin settings = co_await latest_settings();
  if ((co_await latest_settings()).enable_auto_light_weight_mode.value_or(false)) {
    // In a full run init_timer has already made this call, so this one is a repeat. The listener
    // is armed only if it succeeds.
    Status timer = co_await desktop.timer_init();
    if (!timer.ok()) {
      QN_LOG_ERROR(LogCategory::Lightweight, "Failed to initialize timer: {}", timer.error());
    } else {
      QN_LOG_INFO(LogCategory::Lightweight, "开启自动轻量模式");
      desktop.arm_close_listener(generation);
    }
  }
  // Independent of the automatic mode: a silent start enters lightweight mode even when that mode
  // is off or its timer failed.
  if (settings.enable_silent_start.value_or(false)) co_await desktop.enter_lightweight_mode();
}

runtime::Task<void> init_auto_backup(app::Desktop& desktop) {
  // Held until the function returns, so reading the settings and applying them form one step for
  // others that take this lock.
  runtime::MutexGuard lock = co_await Config::update_lock();
  IKestrin settings = co_await latest_settings();
  desktop.apply_auto_backup_settings(app::auto_backup_settings(settings));
}

}  // namespace

runtime::Task<void> init_core_manager() {
  std::shared_ptr<manager::CoreLifecycleManager> manager = manager::CoreLifecycleManager::global();
  // Comes before the core start; a failure is only warned about and the core is started
  // regardless.
  Status cleared = co_await proxy_control::clear_left_setting();
  if (!cleared.ok())
    QN_LOG_WARN(LogCategory::Setup, "failed to clear the system proxy left by an earlier run: {:#}", cleared.error());
  Result<bool> started = co_await manager->init();
  // Of the rendered text the runtime layer keeps the tree it came from.
  runtime_gen::forget_rendered_text();
  if (started.ok()) co_return;
  QN_LOG_ERROR(LogCategory::Setup, "core manager initialization failed: {:#}", started.error());
  // Recorded before the notice goes out, so the failure details are already stored when the notice
  // is handled. The notice itself carries no text.
  manager->record_core_failure(
      manager::CoreFailure{manager::CoreFailure::Kind::StartFailed, fmt::format("{:#}", started.error())});
  handle::Handle::global().emit_event(handle::NoticeMessage{"core_start::error", ""});
}

// Takes the shared pointer by value: the steps get plain references, and this copy keeps the
// desktop alive across their suspensions.
runtime::Task<void> run_deferred_steps(std::shared_ptr<app::Desktop> desktop) {
  auto core = runtime::spawn_owned([]() -> runtime::Task<void> { co_await init_core_manager(); });
  co_await init_tray(*desktop);
  co_await init_timer(*desktop);
  co_await init_hotkey(*desktop);
  co_await init_auto_lightweight(*desktop);
  co_await init_auto_backup(*desktop);
  (void)co_await core.join();
}

}  // namespace resolve
