#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "service-ipc/protocol_info.hpp"
#include "service-ipc/service_enums.hpp"

namespace service_standin {

// Test support, off unless its environment variables are set; it never
// changes what an endpoint does, only whether a request reaches it and what
// the service reports about itself.
//
// QUENOR_SERVICE_REQUEST_LOG=<file>: every request appended as one JSON line
//   {"method","path","headers","body"}, the body as received with the values
//   of "token" and "proposed_session_token" masked.
// QUENOR_SERVICE_FAULTS=<json>: {"routes": [{"path": "/status", "code": 5,
//   "message": "busy", "data": <json>, "body": "<raw reply>", "delay_ms": 0,
//   "times": 1}], "protocol": {"build_version": "2.8.2", "epoch": 2,
//   "revision": 6, "min_client_revision": 5}, "core_availability":
//   {"kestrin-mihomo.exe": {"state": "missing"}}, "chunk_size": 65536}.
//   A route without "code" and "body" only waits "delay_ms"; "times" limits
//   how often it fires (default: always).
struct RouteFault {
  std::string path;
  std::optional<std::uint16_t> code;
  std::string message;
  std::optional<json::JsonValue> data;
  std::optional<std::string> body;
  std::chrono::milliseconds delay{0};
  std::optional<int> times;
};

class TestSupport {
 public:
  static TestSupport from_environment();

  std::optional<RouteFault> take_fault(const std::string& path);
  tarnwell_service_ipc::ProtocolInfo protocol() const { return protocol_; }
  std::optional<tarnwell_service_ipc::CoreAvailability> availability_of(const std::string& core) const;
  std::size_t chunk_size() const { return chunk_size_; }
  void log_request(const std::string& method, const std::string& path,
                   const std::map<std::string, std::string>& headers, const std::string& body) const;

 private:
  std::vector<RouteFault> faults_;
  tarnwell_service_ipc::ProtocolInfo protocol_ = tarnwell_service_ipc::ProtocolInfo::current();
  std::map<std::string, tarnwell_service_ipc::CoreAvailability> availability_;
  std::size_t chunk_size_ = 65536;
  std::string request_log_;
};

}  // namespace service_standin
