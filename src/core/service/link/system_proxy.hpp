#pragma once

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "service-ipc/request_bodies.hpp"
#include "service-ipc/service_enums.hpp"

// The operating system's proxy written by the service inside this client's
// owner session, for a proxy-control route that runs through the service.
namespace service {

// PUT /system-proxy with the session proof and the configuration. The
// service's outcome as it sent it; "service owner session is not active"
// (nothing sent), "无法连接到Tarnwell Service" over a transport failure, the
// service's message for a refusal, or "Tarnwell Service 未返回系统代理结果".
runtime::Task<Result<tarnwell_service_ipc::ProxyApplyOutcome>> set_system_proxy_by_service(
    const tarnwell_service_ipc::MacosProxyConfig& config);

}  // namespace service
