#include "core/service/link/core_start.hpp"

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "core/manager/lifecycle/lifecycle_links.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/fallback_notice.hpp"
#include "core/service/link/owner_monitor.hpp"
#include "core/service/link/service_probe.hpp"
#include "core/service/link/service_runtime.hpp"
#include "core/service/monitor_trigger.hpp"
#include "core/service/notice_slots.hpp"
#include "core/service/owner_session.hpp"
#include "core/service/wire_helpers.hpp"
#include "logging/log.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";
namespace ipc = tarnwell_service_ipc;

void record(std::string_view fields) { QN_LOG_DEBUG(LogCategory::Service, "start_with_existing_service {}", fields); }

void emit_notice(std::string_view status) {
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(status), ""});
}

Error refuse(std::uint16_t code, std::string core_path, std::string message, const ipc::OwnerCredentials& credentials) {
  record(fmt::format("code={} outcome=refused", code));
  QN_LOG_ERROR(LogCategory::Service, "启动核心失败 (code {}): {}", code, message);
  if (code == 1003) {
    ServiceNotices::global().set_repair_required(true);
    emit_notice(kRepairRequiredStatus);
  }
  if (code == 1012) {
    auto hint = owner_repair_command(credentials);
    if (hint) {
      ServiceNotices::global().store_owner_notice(std::move(*hint));
    } else {
      (void)ServiceNotices::global().take_owner_notice();
    }
    emit_notice(kAppDataNotOwnedStatus);
  }
  notify_state_changed();
  manager::ServiceStartError refusal{code, std::move(core_path), std::move(message)};
  std::string text = refusal.text();
  if (runstate::running_mode() == runstate::RunningMode::NotRunning && code != 1010) {
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::unavailable(text));
  }
  return Error(std::move(text)).with(std::move(refusal));
}

}  // namespace

runtime::Task<Capabilities> probe_service_capabilities() {
  brookwend::Span span("probe_service_capabilities", kLogModule, logging::Level::Info);
  auto version = co_await ipc::client::get_version();
  if (!version.ok()) {
    QN_LOG_WARN(LogCategory::Service, "无法查询服务协议版本: {:#}；配置变更将走重启路径", version.error());
    co_return Capabilities{};
  }
  if (version->code != 0) {
    QN_LOG_WARN(LogCategory::Service, "服务协议查询返回 {}: {}；配置变更将走重启路径", version->code, version->message);
    co_return Capabilities{};
  }
  if (!version->data) co_return Capabilities{};
  const ipc::ProtocolInfo& info = *version->data;
  co_return Capabilities{info.supports_revision_2(), info.supports_revision_3(), info.supports_revision_6()};
}

runtime::Task<Status> start_with_existing_service(std::filesystem::path config_file) {
  brookwend::Span span("start_with_existing_service", kLogModule, logging::Level::Info);
  ensure_owner_monitor();
  clear_owner_session();
  QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
  QN_CO_TRY(auto bundle, co_await build_service_runtime(std::move(config_file)));
  QN_CO_TRY(std::string token, generate_session_token());
  std::string core_path = bundle.core_path;
  ipc::StartClashRequest request{std::move(bundle), token, std::nullopt};
  auto reply = co_await ipc::client::clash_start(credentials, std::nullopt, std::move(request));
  if (!reply.ok()) {
    record("outcome=ipc-unreachable");
    notify_state_changed();
    co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  }
  if (reply->code != 0) co_return refuse(reply->code, std::move(core_path), std::move(reply->message), credentials);
  if (!reply->data) co_return Error("Tarnwell Service 未返回会话信息");
  std::uint64_t generation = reply->data->session.generation;
  Capabilities capabilities = co_await probe_service_capabilities();
  auto proof = std::make_shared<const ipc::OwnerSessionProof>(ipc::OwnerSessionProof{std::move(token), generation});
  store_owner_session(
      OwnerSession{std::move(proof), capabilities.staging, capabilities.provider_sync, capabilities.runtime_file});
  notify_state_changed();
  record(fmt::format("generation={} staging={} outcome=started", generation, capabilities.staging));
  clear_fallback_notice();
  ServiceNotices::global().set_repair_required(false);
  (void)ServiceNotices::global().take_owner_notice();
  QN_LOG_INFO(LogCategory::Service, "服务成功启动核心 (session generation {})", generation);
  co_return Status{};
}

runtime::Task<Status> start_after_readiness_refresh(std::filesystem::path config_file) {
  {
    QN_CO_TRY(auto operation, runstate::RunState::global().begin_service_operation());
    auto refreshed = co_await runstate::check_service_ready();
    if (!refreshed.ok()) co_return std::move(refreshed).error();
  }
  runstate::ServiceStatus status = co_await runstate::RunState::global().settled_service_status();
  if (status.kind != runstate::ServiceStatusKind::Ready) {
    co_return Error(fmt::format("service is not ready after refresh: {}", status.debug()));
  }
  QN_LOG_INFO(LogCategory::Service, "服务已运行且版本匹配，直接使用");
  co_return co_await start_with_existing_service(std::move(config_file));
}

}  // namespace service
