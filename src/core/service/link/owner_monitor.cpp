#include "core/service/link/owner_monitor.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/running_mode.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "core/service/link/core_stop.hpp"
#include "core/service/link/link_timings.hpp"
#include "core/service/monitor_trigger.hpp"
#include "core/service/owner_session.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
namespace ipc = tarnwell_service_ipc;
using runstate::RunningMode;

constexpr std::uint8_t kUnavailableLimit = 3;
constexpr std::uint8_t kStoppedLimit = 2;

std::string_view state_name(ipc::ServiceLifecycleState state) {
  switch (state) {
    case ipc::ServiceLifecycleState::Starting:
      return "Starting";
    case ipc::ServiceLifecycleState::Running:
      return "Running";
    case ipc::ServiceLifecycleState::RecoveringCore:
      return "RecoveringCore";
    case ipc::ServiceLifecycleState::RecoveringIpc:
      return "RecoveringIpc";
    case ipc::ServiceLifecycleState::Fatal:
      break;
  }
  return "Fatal";
}

struct Unavailable {};
struct Owned {
  ipc::ServiceStatusSnapshot snapshot;
};
using Sample = std::variant<Unavailable, OwnerLossReason, Owned>;

bool owns(const ipc::ServiceStatusSnapshot& snapshot) {
  auto session = stored_owner_session();
  return session && snapshot.is_active && snapshot.active_generation == session->session->generation;
}

runtime::Task<Sample> take_sample() {
  auto credentials = dirs::app_home_dir_canonical();
  if (!credentials.ok()) {
    QN_LOG_DEBUG(LogCategory::Service, "service owner status was unreadable: {:#}", credentials.error());
    co_return Unavailable{};
  }
  auto reply = co_await ipc::client::status(std::move(*credentials), std::nullopt);
  if (!reply.ok()) {
    QN_LOG_DEBUG(LogCategory::Service, "service owner status was unreadable: {:#}", reply.error());
    co_return Unavailable{};
  }
  if (reply->code == 1002) co_return OwnerLossReason::Displaced;
  if (reply->code != 0) {
    QN_LOG_DEBUG(LogCategory::Service, "service owner status returned error {}: {}", reply->code, reply->message);
    co_return Unavailable{};
  }
  if (!reply->data) {
    QN_LOG_DEBUG(LogCategory::Service, "service owner status omitted data");
    co_return Unavailable{};
  }
  if (!owns(*reply->data)) co_return OwnerLossReason::Displaced;
  co_return Owned{std::move(*reply->data)};
}

bool core_missing(const ipc::ServiceStatusSnapshot& snapshot) {
  if (snapshot.core_pid) return false;
  return snapshot.service_state == ipc::ServiceLifecycleState::Running ||
         snapshot.service_state == ipc::ServiceLifecycleState::RecoveringIpc ||
         snapshot.service_state == ipc::ServiceLifecycleState::Fatal;
}

std::uint8_t saturating_next(std::uint8_t count) { return count == 255 ? count : static_cast<std::uint8_t>(count + 1); }

runtime::Task<bool> core_answers(const std::shared_ptr<manager::CoreLifecycleManager>& core) {
  if (!core) co_return false;
  auto version = co_await core->mihomo()->get_version();
  co_return version.ok();
}

bool still_watching(std::uint64_t generation) {
  return MonitorTrigger::global().counter() == generation && runstate::running_mode() == RunningMode::Service;
}

runtime::Task<void> recover(std::uint64_t generation, OwnerLossReason reason,
                            std::optional<ipc::ServiceStatusSnapshot> snapshot) {
  if (runstate::running_mode() != RunningMode::Service) co_return;
  if (!MonitorTrigger::global().claim(generation)) co_return;
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  if (!core) co_return;
  runtime::MutexGuard guard = co_await core->operation_lock().lock();
  if (!still_watching(generation + 1)) co_return;
  co_await recover_after_owner_loss_while_locked(reason);
  if (reason == OwnerLossReason::SameOwnerFailure && snapshot) record_core_stopped(*snapshot);
}

// The monitor task: a watch per armed generation; a change of the trigger
// cancels the running watch unless it is already recovering, which the
// counter guards instead.
struct MonitorTask {
  std::mutex lock;
  runtime::TaskHandle<void> task;
};

MonitorTask& monitor_task() {
  static MonitorTask* task = new MonitorTask();
  return *task;
}

struct Watch {
  runtime::TaskHandle<void> task;
  std::shared_ptr<std::atomic<bool>> recovering;
};

runtime::Task<void> watch_generation(std::uint64_t generation, std::shared_ptr<std::atomic<bool>> recovering);

runtime::Task<void> monitor_loop() {
  auto trigger = MonitorTrigger::global().subscribe();
  Watch watch;
  for (;;) {
    Status changed = co_await trigger.changed();
    if (!changed.ok()) co_return;
    if (watch.task && watch.recovering->load()) (void)co_await watch.task.join();
    watch = Watch{};
    std::optional<std::uint64_t> value = trigger.borrow();
    if (!value) continue;
    watch.recovering = std::make_shared<std::atomic<bool>>(false);
    watch.task = runtime::RuntimeHandle::current().spawn_owned(watch_generation(*value, watch.recovering));
  }
}

}  // namespace

void ensure_owner_monitor() {
  MonitorTask& monitor = monitor_task();
  std::lock_guard guard(monitor.lock);
  if (monitor.task && !monitor.task.is_finished()) return;
  monitor.task = runtime::RuntimeHandle::current().spawn_owned(monitor_loop());
}

void reset_owner_monitor() {
  runtime::TaskHandle<void> ended;
  MonitorTask& monitor = monitor_task();
  std::lock_guard guard(monitor.lock);
  std::swap(ended, monitor.task);
}

void log_core_restarts(std::optional<std::uint32_t>& last_restarts, const ipc::ServiceStatusSnapshot& snapshot) {
  if (last_restarts && *last_restarts < snapshot.restart_count) {
    QN_LOG_WARN(LogCategory::Service, "service restarted the core ({} restarts so far); last exit: {}",
                snapshot.restart_count, snapshot.last_core_exit_reason.value_or("unknown"));
  }
  last_restarts = snapshot.restart_count;
}

void record_core_stopped(const ipc::ServiceStatusSnapshot& snapshot) {
  std::string text = fmt::format("service state {}, {} restarts, last exit: {}", state_name(snapshot.service_state),
                                 snapshot.restart_count, snapshot.last_core_exit_reason.value_or("none reported"));
  QN_LOG_ERROR(LogCategory::Service, "service core stopped: {}", text);
  if (auto core = manager::CoreLifecycleManager::global()) {
    core->record_core_failure(manager::CoreFailure{manager::CoreFailure::Kind::ServiceCoreStopped, text});
  }
  handle::Handle::global().emit_event(handle::NoticeMessage{"core_start::error", ""});
}

namespace {

runtime::Task<void> watch_generation(std::uint64_t generation, std::shared_ptr<std::atomic<bool>> recovering) {
  QN_LOG_DEBUG(LogCategory::Service, "owner monitor started (generation {})", generation);
  std::uint8_t unavailable_samples = 0;
  std::uint8_t stopped_samples = 0;
  std::optional<std::uint32_t> last_restarts;
  for (;;) {
    co_await runtime::sleep(link_timings().monitor_interval);
    if (!still_watching(generation)) co_return;
    Sample sample = co_await take_sample();
    std::optional<OwnerLossReason> loss;
    std::optional<ipc::ServiceStatusSnapshot> snapshot;
    if (auto* reason = std::get_if<OwnerLossReason>(&sample)) loss = *reason;
    if (auto* owned = std::get_if<Owned>(&sample)) {
      const ipc::ServiceStatusSnapshot& status = owned->snapshot;
      log_core_restarts(last_restarts, status);
      unavailable_samples = 0;
      bool missing = core_missing(status);
      stopped_samples = missing ? saturating_next(stopped_samples) : 0;
      bool fatal = status.service_state == ipc::ServiceLifecycleState::Fatal;
      bool failed = !status.desired_core_should_be_running || fatal || (missing && stopped_samples > kStoppedLimit);
      if (failed) {
        loss = OwnerLossReason::SameOwnerFailure;
        snapshot = status;
      }
    }
    if (std::holds_alternative<Unavailable>(sample)) {
      unavailable_samples = saturating_next(unavailable_samples);
      if (unavailable_samples < kUnavailableLimit) continue;
      if (unavailable_samples == kUnavailableLimit) {
        QN_LOG_WARN(LogCategory::Service,
                    "service owner status unavailable for {} samples (generation {}); preserving local proxy state "
                    "while the core endpoint still answers",
                    kUnavailableLimit, generation);
      }
      bool answers = co_await core_answers(manager::CoreLifecycleManager::global());
      if (answers) {
        unavailable_samples = 0;
        continue;
      }
      loss = OwnerLossReason::TransportFailure;
    }
    if (!loss) continue;
    recovering->store(true);
    co_await recover(generation, *loss, std::move(snapshot));
    co_return;
  }
}

}  // namespace

}  // namespace service
