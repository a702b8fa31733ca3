#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "json/value.hpp"
#include "mihomo-control/client/http_client.hpp"
#include "mihomo-control/client/settings.hpp"

namespace mihomo {

// A request ready to send on its snapshot's HTTP client; the caller may add a
// query, a JSON body or its own time-out first.
class MihomoRequest {
 public:
  MihomoRequest(std::shared_ptr<const HttpClient> client, std::string url, HttpRequest request);

  MihomoRequest& query(std::string key, std::string value);
  MihomoRequest& json_body(const json::JsonValue& body);
  MihomoRequest& timeout(std::chrono::nanoseconds limit);

  // "http://localhost/version" and the like, query included.
  std::string url() const;
  const HttpRequest& request() const { return request_; }
  std::chrono::nanoseconds timeout() const { return request_.timeout; }

  // The request as the HTTP client sends it, query in its form encoding.
  HttpRequest take() &&;
  const std::shared_ptr<const HttpClient>& client() const { return client_; }

 private:
  std::shared_ptr<const HttpClient> client_;
  std::string url_;
  HttpRequest request_;
  std::vector<std::pair<std::string, std::string>> query_;
};

// Builds a request from a snapshot, an HTTP method by name and an API path
// (names already encoded): the URL of the snapshot's transport, the headers
// Host, Content-Type and, over TCP with a secret, Authorization, and the
// snapshot's time-out. Fails in this order: MissingPathParameter for TCP
// without a host, InvalidHeaderValue for a secret that is no header value,
// MethodNotSupported for any method but GET, POST, PUT, DELETE and PATCH.
Result<MihomoRequest> build_request(const MihomoClientState& state, std::string_view method, std::string_view path);

// Visible ASCII and tab only.
bool is_valid_header_value(std::string_view value);

}  // namespace mihomo
