/*
 * Applies TUN changes and turns TUN mode off again when the run state cannot carry it.
 * toggle_tun_mode goes through apply_tun_patch, which patches the settings under the update lock,
 * lets the lock go and then awaits reconcile_tun_mode. schedule_reconcile reaches the same
 * reconciliation through a background loop. Each pass takes the update lock itself, so a caller
 * must not hold it. AUTO_DISABLING is set during a turn-off and makes other passes return at once.
 */
#include "feat/tun/tun.hpp"

#include <exception>
#include <memory>
#include <mutex>

#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/send_notice.hpp"
#include "core/runstate/run_state.hpp"
#include "feat/config/patch_settings.hpp"
#include "logging/log.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"

namespace tun {

std::atomic<bool> AUTO_DISABLING{false};

namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::tun";

// Clears the flag however the turn-off ends, an abandoned one included.
struct AutoDisablingScope {
  AutoDisablingScope() { AUTO_DISABLING.store(true); }
  ~AutoDisablingScope() { AUTO_DISABLING.store(false); }
  AutoDisablingScope(const AutoDisablingScope&) = delete;
  AutoDisablingScope& operator=(const AutoDisablingScope&) = delete;
};

// The first test that holds decides. Unknown health and an operation under way or pending keep
// TUN, as the state may still change. At the end, an unusable service keeps it only while no
// sidecar is allowed; a service that is not installed does not count as unusable and gives false.
bool keeps_tun(const runstate::RunStateView& view) {
  const runstate::ServiceHealthKind& service = view.service;
  if (view.is_admin) return true;
  if (service.is<runstate::HealthReady>() && !view.op_in_flight) return true;
  if (service.is<runstate::HealthUnknown>()) return true;
  if (view.op_in_flight || view.pending_action) return true;
  bool unusable = service.is<runstate::HealthUnavailable>() || service.is<runstate::HealthVersionMismatch>();
  return !view.sidecar_allowed && unusable;
}

IKestrin tun_patch(bool enabled) {
  IKestrin patch;
  patch.enable_tun_mode = enabled;
  return patch;
}

struct ReconcileLoop {
  // True from a request until the loop picks it up, so a burst of requests causes one wakeup.
  std::atomic<bool> pending{false};
  runtime::Notify wakeup;
};

runtime::Task<void> run_reconcile_loop(std::shared_ptr<ReconcileLoop> loop) {
  for (;;) {
    co_await loop->wakeup.notified();
    // Cleared before the pass, so that a request made during it can ask for another. Clearing it
    // afterwards would lose that request.
    loop->pending.store(false);
    std::exception_ptr failure;
    try {
      co_await reconcile_tun_mode();
    } catch (...) {
      failure = std::current_exception();
    }
    // Cancellation has to end the task; any other exception is logged and the loop goes on.
    if (failure && runtime::is_cancellation(failure)) std::rethrow_exception(failure);
    if (failure) QN_LOG_ERROR(LogCategory::Core, "TUN reconciliation panicked");
  }
}

enum class Reconciled { Done, AfterUpdate };

runtime::Task<Reconciled> reconcile_once() {
  if (AUTO_DISABLING.load()) co_return Reconciled::Done;
  // Held from reading the setting to patching it, so no other holder can change it in between.
  runtime::MutexGuard lock = co_await Config::update_lock();
  runstate::RunStateView view = runstate::RunState::global().view();
  if (view.mode == runstate::RunningMode::NotRunning) co_return Reconciled::Done;
  Draft<IKestrin> settings = co_await Config::kestrin();
  if (!settings.committed()->enable_tun_mode.value_or(false)) co_return Reconciled::Done;
  if (keeps_tun(view)) co_return Reconciled::Done;
  // Set only once the turn-off is certain to be tried, and cleared on each return below.
  AutoDisablingScope disabling;
  QN_LOG_INFO(LogCategory::Core, "TUN mode cannot work in the current run state; turning it off");
  // Patches directly with the lock already held; apply_tun_patch would ask for it again.
  Status off = co_await config::patch_settings(lock, tun_patch(false), false);
  if (!off.ok() && off.error().is<manager::UpdateRunningError>()) {
    // The start or restart that changed the run state still runs.
    QN_LOG_INFO(LogCategory::Core, "TUN mode is turned off once the running configuration update is over");
    co_return Reconciled::AfterUpdate;
  }
  if (!off.ok()) {
    QN_LOG_ERROR(LogCategory::Core, "failed to turn TUN mode off: {:#}", off.error());
    notify::send_notice("tun_mode::auto_disable_failed", "");
  } else {
    notify::send_notice("tun_mode::auto_disabled", "");
  }
  co_return Reconciled::Done;
}

std::shared_ptr<ReconcileLoop> reconcile_loop() {
  static std::once_flag started;
  static std::shared_ptr<ReconcileLoop> loop = std::make_shared<ReconcileLoop>();
  std::call_once(started, [] { runtime::RuntimeHandle::global().spawn(run_reconcile_loop(loop)); });
  return loop;
}

}  // namespace

runtime::Task<Status> apply_tun_patch(const IKestrin& patch, bool skip_save, notification::FailedOperation operation,
                                      runtime::Turn turn) {
  Status patched;
  {
    // Waits for its turn before taking the lock. The other way round, it would block the earlier
    // call it waits for.
    co_await turn.wait();
    runtime::MutexGuard lock = co_await Config::update_lock();
    // The next call in the order asks for the lock only now, so it comes after this one.
    turn.pass();
    patched = co_await config::patch_settings(lock, patch, skip_save, operation);
  }
  if (!patched.ok()) co_return patched;
  // The lock is released by now, which the reconciliation needs.
  if (patch.enable_tun_mode.has_value()) co_await reconcile_tun_mode();
  co_return Status{};
}

runtime::Task<void> reconcile_tun_mode() {
  for (;;) {
    Reconciled outcome = co_await reconcile_once();
    if (outcome == Reconciled::Done) co_return;
    // Bounded: a finish missed between the refusal and this wait costs one look more.
    auto finished = manager::CoreManager::global().update_finished().notified();
    (void)co_await runtime::timeout(std::chrono::seconds(5), std::move(finished));
  }
}

void schedule_reconcile() {
  if (AUTO_DISABLING.load()) return;
  std::shared_ptr<ReconcileLoop> loop = reconcile_loop();
  // Only the caller that changes false to true wakes the loop: three quick calls see false, true,
  // true and notify once.
  if (!loop->pending.exchange(true)) loop->wakeup.notify_one();
}

runtime::Task<bool> toggle_tun_mode(std::optional<bool> skip_save) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  bool old = settings.latest()->enable_tun_mode.value_or(false);
  Status patched = co_await apply_tun_patch(tun_patch(!old), skip_save.value_or(false));
  if (!patched.ok()) {
    QN_LOG_ERROR(LogCategory::Core, "toggle tun mode failed: {:#}", patched.error());
    co_return old;
  }
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  // Read again, because the reconciliation may have undone the switch: off, patched to on, turned
  // off, so false is returned.
  co_return settings.latest()->enable_tun_mode.value_or(false);
}

}  // namespace tun
