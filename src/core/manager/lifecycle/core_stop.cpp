#include <fmt/format.h>

#include "core/manager/core_manager.hpp"
#include "brookwend/span.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/timeout.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::lifecycle";
constexpr auto kCoreAnswerWait = std::chrono::seconds(2);

}  // namespace

runtime::Task<Status> CoreLifecycleManager::stop_core() {
  brookwend::Span span("stop_core", kLogModule, logging::Level::Info);
  auto operation = co_await operation_lock_.lock();
  if (running_mode() == RunningMode::NotRunning) {
    // The core is gone but the proxy this run wrote still points at it: left
    // on, the user would have no network once the client has ended.
    bool written = co_await options_.system_proxy->written();
    if (written)
      QN_CO_CHECK(co_await options_.system_proxy->clear_with_retry(notification::FailedOperation::SystemProxyRestore));
  }
  co_return co_await stop_core_releasing_proxy(false);
}

runtime::Task<Status> CoreLifecycleManager::stop_core_releasing_proxy(bool keep_sidecar_proxy) {
  co_return co_await release_system_proxy(running_mode(), keep_sidecar_proxy);
}

runtime::Task<Status> CoreLifecycleManager::release_system_proxy(RunningMode mode, bool keep_for_sidecar) {
  if (mode == RunningMode::NotRunning) co_return co_await stop_core_with_owner_cleanup();
  if (mode == RunningMode::Sidecar && keep_for_sidecar) {
    bool stopped = co_await options_.system_proxy->stop_guard();
    if (!stopped) {
      QN_LOG_WARN(LogCategory::Core, "the system proxy guard did not stop in time; stopping the core anyway");
    }
    co_return co_await stop_core_with_owner_cleanup();
  }
  QN_CO_CHECK(co_await options_.system_proxy->clear_with_retry(notification::FailedOperation::SystemProxyRestore));
  co_return co_await stop_core_with_owner_cleanup();
}

runtime::Task<Status> CoreLifecycleManager::stop_core_with_owner_cleanup() {
  core_log_.clear();
  switch (running_mode()) {
    case RunningMode::Service: {
      Status stopped = co_await options_.service->stop_core();
      if (!stopped.ok()) {
        // A service that ended took its core with it: with nobody left to
        // ask, a core that no longer answers is the stop done, and a quit
        // does not stay refused until the client notices the loss itself.
        Result<mihomo::MihomoVersion> answer =
            co_await runtime::timeout(kCoreAnswerWait, options_.mihomo->get_version());
        if (answer.ok()) co_return stopped;
        QN_LOG_WARN(LogCategory::Core,
                    "the service could not stop the core ({:#}) and the core no longer answers: {:#}", stopped.error(),
                    answer.error());
      }
      set_not_running();
      co_return Status{};
    }
    case RunningMode::Sidecar:
      co_return co_await stop_sidecar();
    case RunningMode::NotRunning:
      break;
  }
  co_return Status{};
}

runtime::Task<Status> CoreLifecycleManager::stop_sidecar() {
  std::optional<SidecarRecord> record;
  {
    std::lock_guard guard(slot_lock_);
    record = std::exchange(sidecar_, std::nullopt);
  }
  if (record) {
    platform::ChildProcess child = record->child;
    { auto closing = std::move(record->job); }
    record.reset();
    auto killed = child.kill();
    if (killed.ok()) {
      co_await child.wait();
    } else {
      QN_LOG_WARN(LogCategory::Core, "failed to terminate sidecar PID {}: {:#}", child.id(), killed.error());
    }
  }
  auto waited = co_await wait_sidecar_exit();
  set_not_running();
  co_return waited;
}

runtime::Task<Status> CoreLifecycleManager::restart_core() {
  brookwend::Span span("restart_core", kLogModule, logging::Level::Info);
  QN_CO_TRY(auto update, CoreManager::global().begin_update());
  co_return co_await restart_core_locked();
}

runtime::Task<Status> CoreLifecycleManager::restart_core_locked() {
  auto operation = co_await operation_lock_.lock();
  QN_CO_CHECK(co_await stop_core_releasing_proxy(false));
  QN_CO_CHECK(co_await start_core_inner());
  if (running_mode() == RunningMode::NotRunning || !is_core_ready()) {
    co_return Error("core did not become ready after restart");
  }
  co_return co_await apply_proxy_after_start();
}

ApplyDecision log_stage_failure(const StageAttempt& attempt) {
  using Kind = StageAttempt::Kind;
  switch (attempt.kind) {
    case Kind::Staged:
      return {ApplyDecision::Kind::ReloadStaged, attempt.text};
    case Kind::RestartRequired:
      QN_LOG_INFO(LogCategory::Core, "Service declined to stage the runtime ({}); replacing the core instead",
                  attempt.text);
      break;
    case Kind::NotAttempted:
      break;
    case Kind::RefusedKeepCore:
      return {ApplyDecision::Kind::KeepCore, attempt.text};
    case Kind::RefusedReplaceCore:
      QN_LOG_WARN(LogCategory::Core, "Service refused to stage the runtime ({}); replacing the core instead",
                  attempt.text);
      break;
    case Kind::Unanswered:
      QN_LOG_WARN(LogCategory::Core, "Failed to stage the service runtime, replacing the core instead: {}",
                  attempt.text);
      break;
  }
  return {ApplyDecision::Kind::ReplaceCore, {}};
}

runtime::Task<Result<ApplyWay>> CoreLifecycleManager::apply_config_by_service(std::filesystem::path runtime_file) {
  auto operation = co_await operation_lock_.lock();
  if (running_mode() != RunningMode::Service) co_return Error("core mode changed while applying service configuration");
  StageAttempt attempt;
  if (options_.service->owner_session_active()) {
    attempt = co_await options_.service->stage_with_confirmation(runtime_file);
  }
  ApplyDecision decision = log_stage_failure(attempt);
  if (decision.kind == ApplyDecision::Kind::KeepCore) {
    QN_LOG_WARN(LogCategory::Core, "Service refused the runtime, leaving the core running: {}", decision.text);
    co_return Error(decision.text);
  }
  if (decision.kind == ApplyDecision::Kind::ReloadStaged) {
    Status reloaded = co_await options_.mihomo->reload_config(true, decision.text);
    if (reloaded.ok()) {
      options_.service->schedule_recheck(std::chrono::seconds(15));
      co_return ApplyWay::Staged;
    }
    QN_LOG_WARN(LogCategory::Core, "Failed to reload the staged service runtime, replacing the core instead: {}",
                reloaded.error());
  }
  QN_CO_CHECK(co_await replace_service_core(std::move(runtime_file)));
  co_return ApplyWay::Replaced;
}

runtime::Task<Status> CoreLifecycleManager::replace_service_core(std::filesystem::path runtime_file) {
  QN_CO_CHECK(co_await release_system_proxy(RunningMode::Service, false));
  QN_CO_CHECK(co_await start_core_by_service_with_config(std::move(runtime_file)));
  if (running_mode() != RunningMode::Service || !is_core_ready()) {
    co_return Error("core did not become ready after start");
  }
  co_return co_await apply_proxy_after_start();
}

}  // namespace manager
