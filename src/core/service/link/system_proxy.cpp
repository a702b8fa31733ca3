#include "core/service/link/system_proxy.hpp"

#include "core/service/owner_session.hpp"
#include "logging/log.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace service {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::service";

}  // namespace

runtime::Task<Result<tarnwell_service_ipc::ProxyApplyOutcome>> set_system_proxy_by_service(
    const tarnwell_service_ipc::MacosProxyConfig& config) {
  QN_CO_TRY(auto session, owner_session());
  QN_CO_TRY(auto credentials, dirs::app_home_dir_canonical());
  auto reply = co_await tarnwell_service_ipc::client::sys_proxy(std::move(credentials), *session, config);
  if (!reply.ok()) co_return std::move(reply).error().context("无法连接到Tarnwell Service");
  if (reply->code != 0) {
    QN_LOG_WARN(LogCategory::Service, "set system proxy rejected by service: code={}, {}", reply->code, reply->message);
    co_return Error(std::move(reply->message));
  }
  if (!reply->data) co_return Error("Tarnwell Service 未返回系统代理结果");
  co_return std::move(*reply->data);
}

}  // namespace service
