#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"
#include "utils/network/fetch_options.hpp"

// The HTTP client of one outgoing request: the route, user agent, trust and
// time limits chosen at build time, then one GET.
//
//   QN_CO_TRY(HttpClient client, co_await build_client(options, UseBuiltinRoots::No));
//   QN_CO_TRY(HttpResponse reply, co_await client.get(url, {}, kTextBodyLimit));
namespace network {

// Where a request failed: before a response head arrived, or while reading
// the body. Attached to every failure of HttpClient::get.
enum class RequestPhase { Send, Body };

// The body grew past the caller's limit; carried by the failure.
struct BodyLimitExceeded {
  std::size_t limit = 0;
};

// The transfer library's own result code, for the full diagnostic form.
struct TransferFailure {
  int code = 0;
  std::string name;
};

struct HttpResponse {
  std::uint16_t status = 0;
  HeaderMap headers;
  std::string body;
};

// Takes a streamed body on the transfer's own thread, chunk by chunk.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The final response's head. False ends the transfer before its body.
  virtual bool on_head(std::uint16_t status, const HeaderMap& headers) = 0;
  // False ends the transfer.
  virtual bool on_chunk(std::string_view chunk) = 0;
  // Polled while the transfer waits for data; true ends it.
  virtual bool stopped() const = 0;
};

// What get() does with a final status outside 200-299.
enum class FailedStatusBody { Read, Skip };

class HttpClient {
 public:
  struct Settings {
    std::optional<std::string> proxy;  // none: no proxy at all, environment ignored
    std::string no_proxy;              // hosts the proxy leaves out, the transfer library's list
    std::string user_agent;
    bool accept_invalid_certs = false;
    UseBuiltinRoots builtin_roots = UseBuiltinRoots::No;
    std::optional<std::uint64_t> timeout_seconds;
    bool https_only = false;
  };

  explicit HttpClient(Settings settings) : settings_(std::move(settings)) {}

  // Sends GET with the extra headers and reads the body up to `max_bytes`.
  // With FailedStatusBody::Skip the body of a non-2xx answer is not read.
  runtime::Task<Result<HttpResponse>> get(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                          std::size_t max_bytes,
                                          FailedStatusBody failed_status = FailedStatusBody::Read) const;

  // Sends GET and hands the head and every body chunk to `sink` as they
  // come. The transfer runs on a blocking thread; a caller that stops
  // waiting ends it through the sink's stopped(). A transfer ended by the
  // sink fails with "the transfer was stopped".
  runtime::Task<Status> stream(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                               std::shared_ptr<BodySink> sink) const;

 private:
  Settings settings_;
};

// A header value holds visible ASCII and tab only.
bool is_valid_header_value(std::string_view value);
Error invalid_header_value();

// The client for one request: proxy by route (the mixed port in effect, or
// the system proxy while it is on), user agent, TLS 1.2/1.3, trust and
// time limits (connect at most 30 s).
runtime::Task<Result<HttpClient>> build_client(const FetchOptions& options, UseBuiltinRoots roots);

}  // namespace network
