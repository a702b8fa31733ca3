#include "core/service/link/core_stop.hpp"

#include <chrono>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/monitor_trigger.hpp"
#include "core/service/owner_session.hpp"
#include "logging/log.hpp"
#include "runtime/time.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
constexpr int kClearAttempts = 3;
constexpr auto kClearPause = std::chrono::milliseconds(100);

// The only place the owner-loss recovery clears the proxy.
runtime::Task<Status> clear_local_proxy(manager::CoreLifecycleManager* core) {
  if (core == nullptr) co_return Status{};
  co_return co_await core->system_proxy().clear_with_retry(notification::FailedOperation::SystemProxyRestore);
}

}  // namespace

std::string_view debug_name(OwnerLossReason reason) {
  switch (reason) {
    case OwnerLossReason::Displaced:
      return "Displaced";
    case OwnerLossReason::SameOwnerFailure:
      return "SameOwnerFailure";
    case OwnerLossReason::TransportFailure:
      break;
  }
  return "TransportFailure";
}

runtime::Task<Status> stop_core_by_service() {
  brookwend::Span span("stop_core_by_service", kLogModule, logging::Level::Info);
  auto& trigger = MonitorTrigger::global();
  trigger.disarm();
  auto credentials = dirs::app_home_dir_canonical();
  if (!credentials.ok()) {
    trigger.arm();
    co_return std::move(credentials).error();
  }
  auto session = owner_session();
  if (!session.ok()) {
    trigger.arm();
    co_return std::move(session).error();
  }
  auto reply = co_await tarnwell_service_ipc::client::clash_stop(std::move(*credentials), **session);
  if (!reply.ok()) {
    trigger.arm();
    co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  }
  if (reply->code == 0) {
    clear_owner_session();
    QN_LOG_DEBUG(LogCategory::Service, "stop_core_by_service outcome=stopped");
    QN_LOG_INFO(LogCategory::Service, "服务成功停止核心");
    co_return Status{};
  }
  if (reply->code == 1002 || reply->code == 1008) {
    co_await recover_after_owner_loss_while_locked(OwnerLossReason::Displaced);
  } else {
    trigger.arm();
  }
  QN_LOG_DEBUG(LogCategory::Service, "stop_core_by_service code={} outcome=refused", reply->code);
  QN_LOG_ERROR(LogCategory::Service, "停止核心失败 (code {}): {}", reply->code, reply->message);
  co_return Error(reply->message);
}

runtime::Task<void> recover_after_owner_loss_while_locked(OwnerLossReason reason) {
  brookwend::Span span("recover_after_owner_loss_while_locked", kLogModule, logging::Level::Info);
  QN_LOG_WARN(LogCategory::Service, "service owner recovery ({}); clearing local proxy and PAC state",
              debug_name(reason));
  if (reason == OwnerLossReason::TransportFailure) {
    runstate::RunState::global().set_service_health(
        runstate::ServiceHealthKind::unavailable("service control IPC unavailable after sustained transport failure"));
  }
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  for (int attempt = 1; attempt <= kClearAttempts; ++attempt) {
    Status cleared = co_await clear_local_proxy(core.get());
    if (cleared.ok()) break;
    QN_LOG_WARN(LogCategory::Service, "proxy clear attempt {}/3 after owner loss failed: {:#}", attempt,
                cleared.error());
    co_await runtime::sleep(kClearPause);
    if (attempt == kClearAttempts) {
      QN_LOG_ERROR(LogCategory::Service, "failed to clear local proxy after owner loss: {:#}", cleared.error());
    }
  }
  clear_owner_session();
  if (core) core->set_not_running();
}

}  // namespace service
