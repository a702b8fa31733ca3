#include <fmt/format.h>

#include "config/config.hpp"
#include "brookwend/span.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/manager/lifecycle/sidecar_helpers.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/sidecar_failure.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "core/runstate/run_state.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/timeout.hpp"
#include "task/retry.hpp"
#include "utils/dirs.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::lifecycle";
constexpr std::string_view kStoppedForGood = "the Windows service is stopped and no longer starts with Windows";
constexpr std::string_view kIncompatible = "registered service is unavailable or incompatible";

using runstate::RunState;
using runstate::ServiceStatusKind;

bool exiting() { return handle::Handle::global().is_exiting(); }

runtime::Task<bool> tun_wanted() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  co_return settings.latest()->enable_tun_mode.value_or(false);
}

StartupDecision decide(const runstate::ServiceStatus& status, bool tun) {
  switch (status.kind) {
    case ServiceStatusKind::Ready:
      return StartupDecision::Service;
    case ServiceStatusKind::NotInstalled:
      return tun ? StartupDecision::Wait : StartupDecision::Sidecar;
    case ServiceStatusKind::SidecarAllowed:
      return StartupDecision::Sidecar;
    default:
      return StartupDecision::Wait;
  }
}

Error core_not_ready(std::string_view text) {
  return proxy_control::layer_sysproxy_failure(
      Error(std::string(text)), proxy_control::SysproxyFailure{proxy_control::SysproxyFailureKind::CoreNotReady, {}});
}

}  // namespace

runtime::Task<StartupDecision> CoreLifecycleManager::startup_decision() {
  auto& state = RunState::global();
  bool tun = co_await tun_wanted();
  auto first = co_await state.settled_service_status();
  bool admin = runstate::is_admin();
  if (first.kind != ServiceStatusKind::Ready && tun && !admin) {
    auto view = state.view();
    auto reason = view.service.reason();
    bool skip = (view.service.is<runstate::HealthReady>() && !view.op_in_flight) ||
                (reason && reason->find(kStoppedForGood) != std::string::npos);
    if (!skip) {
      auto wait = options_.service->wait_service_ready(150, 200);
      co_await runtime::timeout(std::chrono::seconds(30), std::move(wait));
    }
  } else if (first.kind != ServiceStatusKind::Ready && tun) {
    QN_LOG_INFO(LogCategory::Core, "service unavailable while app is elevated; starting sidecar immediately");
  }
  tun = co_await tun_wanted();
  if (tun) {
    auto second = co_await state.settled_service_status();
    if (second.kind == ServiceStatusKind::NotInstalled && !state.request_install().ok()) {
      co_return StartupDecision::Wait;
    }
  }
  auto last = co_await state.settled_service_status();
  co_return decide(last, tun);
}

runtime::Task<Status> CoreLifecycleManager::start_core() {
  auto operation = co_await operation_lock_.lock();
  QN_CO_CHECK(co_await start_core_inner());
  if (running_mode() != RunningMode::NotRunning && is_core_ready()) co_return co_await apply_proxy_after_start();
  co_return Status{};
}

runtime::Task<Status> CoreLifecycleManager::start_core_inner() {
  brookwend::Span span("start_core_inner", kLogModule, logging::Level::Info);
  if (exiting()) co_return Status{};
  if (running_mode() != RunningMode::NotRunning) {
    QN_LOG_DEBUG(LogCategory::Core, "start_core called while a core is running; treated as no-op");
    co_return Status{};
  }
  StartupDecision decision = co_await startup_decision();
  if (decision == StartupDecision::Wait) co_return co_await wait_path();
  if (exiting()) {
    set_not_running();
    co_return Status{};
  }
  Status result;
  if (decision == StartupDecision::Service) {
    result = co_await start_service_with_fallback();
  } else {
    result = co_await start_core_by_sidecar();
  }
  if (!result.ok()) co_await stop_guard_and_set_not_running();
  co_return result;
}

runtime::Task<Status> CoreLifecycleManager::wait_path() {
  co_await stop_guard_and_set_not_running();
  auto view = RunState::global().view();
  if (view.pending_action || view.op_in_flight || exiting()) co_return Status{};
  std::string reason;
  if (auto unavailable = view.service.reason()) {
    reason = *unavailable;
  } else if (view.service.is<runstate::HealthVersionMismatch>()) {
    reason = std::string(kIncompatible);
  } else {
    co_return Status{};
  }
  auto handoff = co_await options_.service->check_sidecar_handoff();
  if (!handoff.ok()) {
    Error refused = state::core_already_running_error(std::move(handoff).error());
    QN_LOG_WARN(LogCategory::Core, "Service unavailable ({}); Sidecar fallback withheld: {:#}", reason, refused);
    // No core runs and none will without the user: a failed start, so that
    // the start's callers show it with the way back.
    co_return std::move(refused).context(fmt::format("Service unavailable ({}); Sidecar fallback withheld", reason));
  }
  co_return co_await start_sidecar_after_service_failure(Error(reason));
}

runtime::Task<Status> CoreLifecycleManager::start_core_by_service_with_config(std::filesystem::path config_file) {
  brookwend::Span span("start_core_by_service_with_config", kLogModule, logging::Level::Info);
  auto service = options_.service;
  auto attempt = [&service, &config_file](std::uint64_t index) -> runtime::Task<Status> {
    auto started = co_await service->start_core(config_file);
    if (started.ok()) co_return started;
    Error failure = std::move(started).error();
    QN_LOG_WARN(LogCategory::Core, "service start attempt {}/{} failed: {:#}", index + 1, 5, failure);
    auto* refusal = failure.find<ServiceStartError>();
    if (refusal && (refusal->code == 1003 || refusal->code == 1004)) co_return task::permanent(std::move(failure));
    co_return failure;
  };
  QN_CO_CHECK(co_await task::retry(task::RetryPolicy{5, std::chrono::milliseconds(300)}, attempt));
  mark_core_ready();
  set_running_mode(RunningMode::Service);
  co_await profiles::await_selection_restore(options_.timings.selection_restore_limit);
  service->schedule_recheck(std::chrono::seconds(15));
  co_return Status{};
}

runtime::Task<Status> CoreLifecycleManager::start_service_with_fallback() {
  auto prepare_and_start = [this]() -> runtime::Task<Status> {
    core_running_.store(false);
    QN_CO_TRY(auto pipe, dirs::service_core_pipe_name());
    QN_CO_TRY(auto runtime_file, co_await runtime_gen::generate_file());
    QN_CO_TRY(auto pipe_text, dirs::path_to_str(pipe));
    QN_CO_CHECK(options_.mihomo->update_socket_path(pipe_text));
    co_return co_await start_core_by_service_with_config(std::move(runtime_file));
  };
  auto started = co_await prepare_and_start();
  if (started.ok()) co_return started;
  Error failure = std::move(started).error();
  auto* refusal = failure.find<ServiceStartError>();
  if (refusal && refusal->code != 1003) co_return failure;
  auto handoff = co_await options_.service->check_sidecar_handoff();
  if (!handoff.ok()) {
    Error unsafe = state::core_already_running_error(std::move(handoff).error());
    failure.context(fmt::format("Sidecar fallback was not safe: {:#}", unsafe));
    RunState::global().set_service_health(runstate::ServiceHealthKind::unavailable(failure.chain()));
    co_return failure;
  }
  QN_LOG_WARN(LogCategory::Core, "Service could not start the core; falling back to Sidecar: {:#}", failure);
  std::string text = failure.chain();
  auto fallback = co_await start_sidecar_after_service_failure(std::move(failure));
  if (!fallback.ok()) {
    co_return std::move(fallback).error().context(
        fmt::format("Sidecar fallback failed after Service failure: {}", text));
  }
  co_return Status{};
}

runtime::Task<Status> CoreLifecycleManager::start_sidecar_after_service_failure(Error service_failure) {
  if (exiting()) co_return std::move(service_failure).context("application exited before Sidecar fallback");
  std::string text = service_failure.chain();
  QN_CO_CHECK(RunState::global().fall_back_to_sidecar(runstate::ServiceHealthKind::unavailable(text)));
  QN_LOG_WARN(LogCategory::Core, "Starting Sidecar with Service unavailable: {}", text);
  auto started = co_await start_core_by_sidecar();
  if (started.ok()) {
    options_.service->set_fallback_notice(text);
    co_return Status{};
  }
  RunState::global().revoke_sidecar();
  co_await stop_guard_and_set_not_running();
  co_return std::move(started).error().context(fmt::format("Service failure before Sidecar startup: {}", text));
}

runtime::Task<void> CoreLifecycleManager::stop_guard_and_set_not_running() {
  co_await options_.system_proxy->stop_guard();
  set_not_running();
}

runtime::Task<Status> CoreLifecycleManager::roll_back_sidecar() {
  if (running_mode() == RunningMode::Sidecar) {
    QN_CO_CHECK(co_await options_.system_proxy->clear_with_retry(notification::FailedOperation::SystemProxyRestore));
    QN_CO_CHECK(co_await stop_sidecar());
  }
  co_await stop_guard_and_set_not_running();
  co_return Status{};
}

runtime::Task<Status> CoreLifecycleManager::apply_system_proxy(notification::FailedOperation operation) {
  auto locked = co_await operation_lock_.lock();
  co_return co_await apply_proxy_after_start(operation);
}

runtime::Task<Status> CoreLifecycleManager::apply_proxy_after_start(notification::FailedOperation operation) {
  brookwend::Span span("apply_proxy_after_start", kLogModule, logging::Level::Info);
  RunningMode mode = running_mode();
  std::uint64_t generation = readiness_generation();
  std::uint64_t owner = options_.service->owner_generation();
  if ((generation & 1) == 0 || mode == RunningMode::NotRunning) {
    co_return core_not_ready("cannot apply system proxy before core readiness");
  }
  bool check_owner = mode == RunningMode::Service;
  auto stamp_holds = [&] {
    return running_mode() == mode && readiness_generation() == generation &&
           (!check_owner || options_.service->owner_generation() == owner);
  };
  auto undo = [this, operation](std::string_view text) -> runtime::Task<Status> {
    auto cleared = co_await options_.system_proxy->clear_with_retry(operation);
    co_await options_.system_proxy->stop_guard();
    if (!cleared.ok()) co_return cleared;
    co_return core_not_ready(text);
  };
  QN_CO_CHECK(co_await options_.system_proxy->apply(operation));
  if (!stamp_holds()) co_return co_await undo("core readiness changed while applying system proxy");
  QN_CO_CHECK(co_await options_.system_proxy->refresh_guard());
  if (!stamp_holds()) co_return co_await undo("core readiness changed while refreshing the system proxy guard");
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  notification::clear_sidecar_failure();
  co_return Status{};
}

runtime::Task<bool> LocalSystemProxy::stop_guard() { co_return co_await proxy_control::lock(); }
runtime::Task<Status> LocalSystemProxy::clear_with_retry(notification::FailedOperation operation) {
  co_return co_await proxy_control::retry_operation(operation);
}
runtime::Task<Status> LocalSystemProxy::apply(notification::FailedOperation operation) {
  co_return co_await proxy_control::run_in_span(operation);
}
runtime::Task<Status> LocalSystemProxy::refresh_guard() { co_return co_await proxy_control::refresh_guard(); }
runtime::Task<bool> LocalSystemProxy::written() { co_return co_await proxy_control::written(); }

}  // namespace manager
