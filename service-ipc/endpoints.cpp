#include "service-ipc/endpoints.hpp"

namespace tarnwell_service_ipc::client {
namespace {

template <class T, class P>
runtime::Task<Result<Response<T>>> call(IpcCommand command, OwnerCredentials credentials, Proof session,
                                        std::optional<P> payload) {
  const CommandRoute& route = route_of(command);
  std::optional<std::chrono::nanoseconds> timeout;
  if (route.timeout) timeout = *route.timeout;
  co_return co_await request<T, P>(std::move(credentials), std::move(session), route.method, command,
                                   std::move(payload), timeout);
}

}  // namespace

runtime::Task<Result<Response<ServiceStatusSnapshot>>> status(OwnerCredentials credentials, Proof session) {
  return call<ServiceStatusSnapshot, NoData>(IpcCommand::Status, std::move(credentials), std::move(session),
                                             std::nullopt);
}

runtime::Task<Result<Response<LogLines>>> clash_logs(OwnerCredentials credentials, Proof session) {
  return call<LogLines, NoData>(IpcCommand::ClashLogs, std::move(credentials), std::move(session), std::nullopt);
}

runtime::Task<Result<Response<std::string>>> clash_log_snapshot(OwnerCredentials credentials, Proof session) {
  return call<std::string, NoData>(IpcCommand::ClashLogSnapshot, std::move(credentials), std::move(session),
                                   std::nullopt);
}

runtime::Task<Result<Response<StartClashResult>>> clash_start(OwnerCredentials credentials, Proof session,
                                                              StartClashRequest payload) {
  return call<StartClashResult, StartClashRequest>(IpcCommand::ClashStart, std::move(credentials), std::move(session),
                                                   std::move(payload));
}

runtime::Task<Result<Response<NoData>>> clash_stop(OwnerCredentials credentials, Proof session) {
  return call<NoData, NoData>(IpcCommand::ClashStop, std::move(credentials), std::move(session), std::nullopt);
}

runtime::Task<Result<Response<StageRuntimeOutcome>>> clash_stage_runtime(OwnerCredentials credentials, Proof session,
                                                                         RuntimeBundle payload) {
  return call<StageRuntimeOutcome, RuntimeBundle>(IpcCommand::ClashStageRuntime, std::move(credentials),
                                                  std::move(session), std::move(payload));
}

runtime::Task<Result<Response<RuntimeFileOutcome>>> clash_runtime_file(OwnerCredentials credentials, Proof session,
                                                                       RuntimeFileRequest payload) {
  return call<RuntimeFileOutcome, RuntimeFileRequest>(IpcCommand::ClashRuntimeFile, std::move(credentials),
                                                      std::move(session), std::move(payload));
}

runtime::Task<Result<Response<ProxyApplyOutcome>>> sys_proxy(OwnerCredentials credentials, Proof session,
                                                             MacosProxyConfig payload) {
  return call<ProxyApplyOutcome, MacosProxyConfig>(IpcCommand::SysProxy, std::move(credentials), std::move(session),
                                                   std::move(payload));
}

runtime::Task<Result<Response<NoData>>> writer(OwnerCredentials credentials, Proof session, WriterConfig payload) {
  return call<NoData, WriterConfig>(IpcCommand::Writer, std::move(credentials), std::move(session), std::move(payload));
}

}  // namespace tarnwell_service_ipc::client
