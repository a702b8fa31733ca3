#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

#include "error/result.hpp"
#include "mihomo-control/client/settings.hpp"
#include "runtime/task.hpp"

namespace mihomo {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the HTTP client sends it.
struct HttpRequest {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::string host;  // TCP only
  std::uint16_t port = kDefaultExternalPort;
  std::string target;  // path and query, as sent on the request line
  HeaderList headers;
  std::optional<std::string> body;
  std::chrono::nanoseconds timeout{};
};

// An answer: its status and, when it was asked for, its body or the reason
// the body could not be read.
struct HttpReply {
  unsigned status = 0;
  std::optional<Result<std::string>> body;
};

// Whether the body of an answer with this status is read.
using ReadBodyWhen = bool (*)(unsigned status);

class BodySink;
// Asked once the head is in, with the status and the announced body length
// (none for a chunked body): a sink that takes the body while it arrives,
// or none for the body to be read whole into the reply.
using StreamBodyWhen = std::function<std::shared_ptr<BodySink>(unsigned status, std::optional<std::uint64_t> length)>;

// The client that carries the control API's requests: every connection goes
// straight to the core, over TCP or over the controller pipe, never through
// a proxy. Failures are plain Errors with the client's own texts.
class HttpClient {
 public:
  HttpClient(Protocol protocol, std::optional<std::string> pipe_name)
      : protocol_(protocol), pipe_name_(std::move(pipe_name)) {}

  // The whole exchange, body included, within the request's time-out. A
  // body that goes to a sink leaves the reply's body empty, or holding the
  // reason its reading failed; the sink is closed either way.
  runtime::Task<Result<HttpReply>> send(HttpRequest request, ReadBodyWhen read_body,
                                        StreamBodyWhen stream_body = {}) const;

  Protocol protocol() const { return protocol_; }
  const std::optional<std::string>& pipe_name() const { return pipe_name_; }

 private:
  Protocol protocol_;
  std::optional<std::string> pipe_name_;
};

// A controller host that would move the request elsewhere once written into
// a URL (a path, query, fragment or user-info delimiter), or that is empty
// or holds blanks or control bytes, is refused.
Status check_controller_host(std::string_view host);

}  // namespace mihomo
