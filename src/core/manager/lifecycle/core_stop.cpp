#include <fmt/format.h>

#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::lifecycle";

}  // namespace

runtime::Task<Status> CoreLifecycleManager::stop_core() {
  auto operation = co_await operation_lock_.lock();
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
      QN_CO_CHECK(co_await options_.service->stop_core());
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

runtime::Task<Result<ApplyWay>> CoreLifecycleManager::apply_config_by_service(std::filesystem::path) {
  co_return Error("core mode changed while applying service configuration");
}

}  // namespace manager
