#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/pipe_stream.hpp"
#include "service-ipc/request_bodies.hpp"
#include "service-ipc/service_layout.hpp"
#include "standins/service/core_runner.hpp"
#include "standins/service/test_support.hpp"

namespace service_standin {

// The service's result codes.
enum ServiceCode : std::uint16_t {
  kOk = 0,
  kBadRequest = 1001,
  kSessionSuperseded = 1002,
  kCoreExecutionUnavailable = 1003,
  kCoreNotApproved = 1004,
  kCoreStartFailed = 1005,
  kNotFound = 1006,
  kUnauthorized = 1008,
  kAppDataNotOwned = 1012,
};

struct ApiRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
  std::string body;
  platform::PipePeer peer;
};

struct ApiReply {
  unsigned status = 200;
  std::string body;
};

// The service's endpoints and what they keep: the owner tokens first seen
// per user, the active owner session, the core and the settings last sent.
class ServiceApi {
 public:
  ServiceApi(boost::asio::any_io_executor executor, tarnwell_service_ipc::ServiceLayout layout, TestSupport support);

  boost::asio::awaitable<ApiReply> handle(ApiRequest request);
  // Stops the core, which gives back the core-execution lock.
  boost::asio::awaitable<void> shutdown() { co_await core_.stop(); }

 private:
  struct Session {
    std::uint64_t generation = 0;
    std::string token;
    std::string sid;
  };
  struct Refusal {
    std::uint16_t code;
    std::string message;
  };

  std::optional<Refusal> authenticate(const tarnwell_service_ipc::OwnerCredentials& credentials,
                                      const platform::PipePeer& peer);
  std::optional<Refusal> check_session(const std::optional<tarnwell_service_ipc::OwnerSessionProof>& proof) const;
  boost::asio::awaitable<ApiReply> dispatch(const ApiRequest& request);
  ApiReply installation(const ApiRequest& request) const;
  template <class P, class Handler>
  boost::asio::awaitable<ApiReply> authenticated(const ApiRequest& request, bool needs_session, Handler handler);
  boost::asio::awaitable<ApiReply> start_core(const tarnwell_service_ipc::OwnerCredentials& credentials,
                                              tarnwell_service_ipc::StartClashRequest start);
  ApiReply stage_runtime(const tarnwell_service_ipc::RuntimeBundle& bundle);
  ApiReply runtime_file(const tarnwell_service_ipc::RuntimeFileRequest& request) const;
  ApiReply status() const;

  boost::asio::any_io_executor executor_;
  tarnwell_service_ipc::ServiceLayout layout_;
  TestSupport support_;
  CoreRunner core_;
  std::map<std::string, std::string> owner_tokens_;
  std::optional<Session> session_;
  std::uint64_t generation_ = 0;
  std::optional<std::filesystem::path> runtime_dir_;
  std::string core_path_;
  std::uint64_t desired_updated_at_ = 0;
  std::optional<tarnwell_service_ipc::WriterConfig> writer_;
  std::optional<tarnwell_service_ipc::MacosProxyConfig> proxy_;
};

}  // namespace service_standin
