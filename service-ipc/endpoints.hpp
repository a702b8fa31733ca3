#pragma once

#include <optional>
#include <string>

#include "service-ipc/client.hpp"

// The authenticated endpoints, each with its method and time-out.
namespace tarnwell_service_ipc::client {

using Proof = std::optional<OwnerSessionProof>;

runtime::Task<Result<Response<ServiceStatusSnapshot>>> status(OwnerCredentials credentials, Proof session);
runtime::Task<Result<Response<LogLines>>> clash_logs(OwnerCredentials credentials, Proof session);
runtime::Task<Result<Response<std::string>>> clash_log_snapshot(OwnerCredentials credentials, Proof session);
runtime::Task<Result<Response<StartClashResult>>> clash_start(OwnerCredentials credentials, Proof session,
                                                              StartClashRequest payload);
runtime::Task<Result<Response<NoData>>> clash_stop(OwnerCredentials credentials, Proof session);
runtime::Task<Result<Response<StageRuntimeOutcome>>> clash_stage_runtime(OwnerCredentials credentials, Proof session,
                                                                         RuntimeBundle payload);
runtime::Task<Result<Response<RuntimeFileOutcome>>> clash_runtime_file(OwnerCredentials credentials, Proof session,
                                                                       RuntimeFileRequest payload);
runtime::Task<Result<Response<ProxyApplyOutcome>>> sys_proxy(OwnerCredentials credentials, Proof session,
                                                             MacosProxyConfig payload);
runtime::Task<Result<Response<NoData>>> writer(OwnerCredentials credentials, Proof session, WriterConfig payload);

}  // namespace tarnwell_service_ipc::client
