#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "json/decode.hpp"
#include "platform/pipe_http_client.hpp"
#include "runtime/task.hpp"
#include "service-ipc/ipc_command.hpp"
#include "service-ipc/reply_records.hpp"
#include "service-ipc/request_bodies.hpp"
#include "service-ipc/response.hpp"

// The client of the service's pipe. One shared client per runtime, probed
// once with "/magic" when it is made and dropped again after a transport
// failure, so that the next request starts afresh.
//
//   co_await client::set_config({std::chrono::seconds(1), 20, std::chrono::milliseconds(500)});
//   auto status = co_await client::request<ServiceStatusSnapshot, NoData>(
//       credentials, std::nullopt, IpcMethod::Get, IpcCommand::Status, std::nullopt, std::nullopt);
namespace tarnwell_service_ipc::client {

struct IpcConfig {
  std::chrono::nanoseconds default_timeout{std::chrono::milliseconds(50)};
  std::size_t max_retries = 8;
  std::chrono::nanoseconds retry_delay{std::chrono::milliseconds(150)};
};
// "IpcConfig { default_timeout: 1s, max_retries: 20, retry_delay: 500ms }"
std::string debug_text(const IpcConfig& config);

struct ServiceClient {
  std::shared_ptr<platform::PipeHttpClient> transport;
};

// Stores the settings and drops the cached client.
runtime::Task<void> set_config(IpcConfig config);
runtime::Task<Result<std::shared_ptr<ServiceClient>>> acquire_client();
// The response whatever its status; a transport failure evicts the client
// from the slot when it is still the cached one.
runtime::Task<Result<platform::HttpResponse>> send_request(std::shared_ptr<ServiceClient> client,
                                                           platform::HttpRequest request,
                                                           std::optional<std::chrono::nanoseconds> timeout);
platform::HttpRequest& with_protocol_header(platform::HttpRequest& request);

// An authenticated request with `body` as its JSON text; the reply's body.
runtime::Task<Result<std::string>> send_authenticated(IpcMethod method, IpcCommand command, std::string body,
                                                      std::optional<std::chrono::nanoseconds> timeout);

// Credentials, an optional session proof and the payload make the body; the
// reply decodes as Response<T> whatever its HTTP status. Not judged here.
template <class T, class P>
runtime::Task<Result<Response<T>>> request(OwnerCredentials credentials, std::optional<OwnerSessionProof> session,
                                           IpcMethod method, IpcCommand command, std::optional<P> payload,
                                           std::optional<std::chrono::nanoseconds> timeout) {
  std::string body;
  if (session) {
    body = to_body_text(
        json::to_value(AuthenticatedSessionRequest<P>{std::move(credentials), *session, std::move(payload)}));
  } else {
    body = to_body_text(json::to_value(AuthenticatedRequest<P>{std::move(credentials), std::move(payload)}));
  }
  QN_CO_TRY(auto reply, co_await send_authenticated(method, command, std::move(body), timeout));
  co_return Response<T>::deserialize(reply);
}

// GET "/version" with the probe header and no protocol header.
runtime::Task<Result<Response<ProtocolInfo>>> get_version();
// POST "/installation"; a refusal fails with "installation inspection
// rejected: {message} ({code})", an answer without data with "service
// omitted installation status".
runtime::Task<Result<InstallationStatus>> installation_status(std::vector<CoreRequirement> requirements,
                                                              bool want_service_digest);

}  // namespace tarnwell_service_ipc::client
