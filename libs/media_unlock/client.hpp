#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "media_unlock/hosts.hpp"
#include "runtime/task.hpp"

// The HTTP client every check of one command call shares: all traffic
// through one HTTP proxy (CONNECT for HTTPS), HTTP/1.1, one cookie store and
// one connection pool for the client's life, redirects followed, gzip.
//
//   QN_TRY(auto client, CheckClient::build({.proxy = "http://127.0.0.1:7897", ...}));
//   Result<CheckResponse> got = co_await client->send(CheckRequest::get(url));
namespace media_unlock {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct CheckRequest {
  std::string method = "GET";
  std::string url;
  HeaderPairs headers;
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> timeout;  // none: no limit of its own
  bool follow_redirects = true;

  static CheckRequest get(std::string url) { return CheckRequest{"GET", std::move(url), {}, {}, {}, true}; }
};

struct CheckResponse {
  std::uint16_t status = 0;
  std::string final_url;  // after the redirects followed
  HeaderPairs headers;    // of the final answer
  // The body bytes (gzip decoded), or the reason it could not be read.
  Result<std::string> body = std::string();

  // The first value of a header, names compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The body decoded by the Content-Type's charset; none when unreadable.
  std::optional<std::string> text() const;
};

class CheckClient : public std::enable_shared_from_this<CheckClient> {
 public:
  struct Settings {
    std::string proxy;                      // used for every scheme and host
    std::string user_agent;                 // on requests that set none
    std::optional<std::string> roots_file;  // PEM trust anchors; none: the system's
    // Without a roots file, the TLS library is told to read the system store
    // itself (Windows, where it has none of its own).
    bool import_system_store = false;
    ServiceHosts hosts;  // where the probes send their requests
  };

  // Fails with the transfer library's own text and a BuildFailure.
  static Result<std::shared_ptr<const CheckClient>> build(Settings settings);
  ~CheckClient();
  CheckClient(const CheckClient&) = delete;
  CheckClient& operator=(const CheckClient&) = delete;

  const ServiceHosts& hosts() const { return settings_.hosts; }

  // Sends one request. Fails when no answer head arrived (connection, TLS,
  // proxy, redirect or time-limit failure); a failure while reading the body
  // is kept in the response. Dropping the caller aborts the transfer.
  runtime::Task<Result<CheckResponse>> send(CheckRequest request) const;

  struct Shared;

 private:
  CheckClient(Settings settings, std::shared_ptr<Shared> shared);
  Settings settings_;
  std::shared_ptr<Shared> shared_;
};

// Carried by a failure of CheckClient::build: the proxy address could not
// serve, or the client itself could not be made.
enum class BuildFailure { Proxy, Client };

}  // namespace media_unlock
