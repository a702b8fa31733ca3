#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

#include "error/result.hpp"
#include "mihomo-control/client/reply_buffers.hpp"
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

// The client that carries the control API's requests: every connection goes
// straight to the core, over TCP or over the controller pipe, never through
// a proxy. Failures are plain Errors with the client's own texts.
class HttpClient {
 public:
  HttpClient(Protocol protocol, std::optional<std::string> pipe_name)
      : protocol_(protocol), pipe_name_(std::move(pipe_name)) {}

  // The whole exchange, body included, within the request's time-out.
  runtime::Task<Result<HttpReply>> send(HttpRequest request, ReadBodyWhen read_body) const;

  Protocol protocol() const { return protocol_; }
  const std::optional<std::string>& pipe_name() const { return pipe_name_; }
  // Large bodies are read into these; a reader done with one gives it back.
  ReplyBuffers& reply_buffers() const { return reply_buffers_; }

 private:
  Protocol protocol_;
  std::optional<std::string> pipe_name_;
  mutable ReplyBuffers reply_buffers_;
};

// A controller host that would move the request elsewhere once written into
// a URL (a path, query, fragment or user-info delimiter), or that is empty
// or holds blanks or control bytes, is refused.
Status check_controller_host(std::string_view host);

}  // namespace mihomo
