/*
 * Carries one HTTP/1.1 exchange over a fresh TCP socket or named pipe. send fixes a deadline,
 * connects and hands the stream to exchange, which writes the request, reads the head, and then
 * lets the caller's callbacks decide from the status whether the body is skipped, collected in a
 * string or fed to a sink. Each phase gets what is left of the one deadline. A failure up to the
 * head fails the call, while a failure in the body is stored inside the reply, so the status is
 * still delivered.
 */
#include "mihomo-control/client/http_client.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include "mihomo-control/client/body_sink.hpp"
#include "mihomo-control/client/tcp_connect.hpp"
#include "platform/pipe_connect.hpp"
#include "runtime/timeout.hpp"

namespace mihomo {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using runtime::Clock;
using runtime::Task;

namespace {

// With as_tuple an awaited operation returns its error code as a value instead of throwing, which
// is why each await here is unpacked and checked.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// Large /proxies and /connections answers run to a few megabytes.
constexpr std::uint64_t kMaxBody = 256ull * 1024 * 1024;
// Beast reads into the free room of its buffer, but at least 512 and at most
// 64 KiB a time: with the room made up front, a large body takes a few
// hundred reads instead of one per 512 bytes.
constexpr std::size_t kReadRoom = 64 * 1024;

Error send_error(std::string_view cause) { return Error(fmt::format("error sending request: {}", cause)); }
Error body_error(std::string_view cause) { return Error(fmt::format("error reading response body: {}", cause)); }

// A cancelled operation reports itself as aborted; past the deadline that
// is the time-out.
bool is_timeout(const Error& error, Clock::time_point deadline) {
  // The clock test also catches operations that report a plain abort after cancellation. Another
  // failure that arrives after the deadline is therefore reported as a time-out too.
  return error.is<runtime::TimedOut>() || Clock::now() >= deadline;
}

// Clamped at zero, as the deadline may have passed between two phases.
runtime::Duration remaining(Clock::time_point deadline) {
  return std::max(runtime::Duration::zero(), deadline - Clock::now());
}

http::request<http::string_body> beast_request(const HttpRequest& r) {
  // 11 is Beast's notation for HTTP/1.1.
  http::request<http::string_body> req{r.method, r.target, 11};
  // insert keeps repeated header names as separate fields, where set would replace the earlier
  // one.
  for (const auto& [name, value] : r.headers) req.insert(name, value);
  if (r.body) req.body() = *r.body;
  // Has to follow the body assignment, because it derives Content-Length from the body's size.
  req.prepare_payload();
  return req;
}

// A body read into a BodySink as it arrives.
struct FeedBody {
  using value_type = std::shared_ptr<BodySink>;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& feed) : feed_(feed) {}

    // Beast calls init once before the body data. The length is absent for a chunked body, and
    // then nothing is reserved.
    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length) feed_->reserve(static_cast<std::size_t>(*length));
      ec = {};
    }
    // Returns the number of bytes consumed; the whole input is taken each time, so the parser has
    // nothing to offer again.
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        feed_->append({static_cast<const char*>(buffer.data()), buffer.size()});
        n += buffer.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& feed_;
  };
};

// Closes the sink on every way out of the read, a cancelled one included,
// so a decoder behind it never waits on a body nobody reads.
struct FeedClosing {
  // A plain reference: body_into's shared_ptr parameter keeps the sink alive until after this
  // destructor has run.
  BodySink& feed;
  ~FeedClosing() { feed.close(); }
};

// The state of one request on one stream. Reading the head can pull the first body bytes into the
// buffer, so head and body must share the same buffer and parser, and head has to run first.
template <class Stream>
struct Exchange {
  Stream& stream;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;

  explicit Exchange(Stream& s) : stream(s) {
    // Replaces Beast's much smaller default limit; a body beyond it ends the read with an error.
    parser.body_limit(kMaxBody);
    buffer.reserve(kReadRoom);
  }

  Task<Result<unsigned>> head(const HttpRequest& request) {
    auto req = beast_request(request);
    auto [wec, written] = co_await http::async_write(stream, req, kUseTuple);
    if (wec) co_return send_error(wec.message());
    // Stops after the header, so the status can be judged before the body is read.
    auto [rec, read] = co_await http::async_read_header(stream, buffer, parser, kUseTuple);
    if (rec) co_return send_error(rec.message());
    co_return parser.get().result_int();
  }

  Task<Result<std::string>> body() {
    auto [ec, read] = co_await http::async_read(stream, buffer, parser, kUseTuple);
    if (ec) co_return body_error(ec.message());
    // Moves the text out of the parser, so this can be called once per exchange.
    co_return std::move(parser.get().body());
  }

  std::optional<std::uint64_t> announced_length() const {
    const auto length = parser.content_length();
    if (!length) return std::nullopt;
    return *length;
  }

  // The body into `feed`; an empty text once it is all there.
  Task<Result<std::string>> body_into(std::shared_ptr<BodySink> feed) {
    FeedClosing closing{*feed};
    // Beast allows changing a parser's body type just as long as no body byte has been parsed,
    // which holds right after head. The old parser is moved from here, so body() can't be used
    // afterwards.
    http::response_parser<FeedBody> streamed(std::move(parser), feed);
    auto [ec, read] = co_await http::async_read(stream, buffer, streamed, kUseTuple);
    if (ec) co_return body_error(ec.message());
    co_return std::string();
  }
};

template <class Stream>
Task<Result<std::string>> read_body_of(Exchange<Stream>& ex, unsigned status, const StreamBodyWhen& stream_body) {
  // An empty callback and a callback that returns no sink both lead to the body being read whole.
  std::shared_ptr<BodySink> feed = stream_body ? stream_body(status, ex.announced_length()) : nullptr;
  if (feed) co_return co_await ex.body_into(std::move(feed));
  co_return co_await ex.body();
}

template <class Stream>
Task<Result<HttpReply>> exchange(Stream& stream, const HttpRequest& request, ReadBodyWhen read_body,
                                 const StreamBodyWhen& stream_body, Clock::time_point deadline) {
  Exchange<Stream> ex(stream);
  // With a 10 s limit, a connect of 1 s and a head of 2 s leave 7 s for the body.
  auto status = co_await runtime::timeout(remaining(deadline), ex.head(request));
  if (!status.ok()) co_return is_timeout(status.error(), deadline) ? send_error("operation timed out") : status.error();
  HttpReply reply{*status, std::nullopt};
  // The body stays nullopt here, which tells a body that was not asked for from an empty one.
  if (!read_body(reply.status)) co_return reply;
  auto body = co_await runtime::timeout(remaining(deadline), read_body_of(ex, reply.status, stream_body));
  if (!body.ok() && is_timeout(body.error(), deadline)) body = body_error("operation timed out");
  reply.body = std::move(body);
  co_return reply;
}

}  // namespace

Status check_controller_host(std::string_view host) {
  bool bad = host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
               // Without the cast, bytes from 0x80 up would be negative where char is signed and
               // count as blanks: 0xC3 would compare as -61.
               auto b = static_cast<unsigned char>(c);
               return b <= 0x20 || b == 0x7f || c == '/' || c == '?' || c == '#' || c == '@';
             });
  if (bad) return Error(fmt::format("invalid controller host `{}`", host));
  return {};
}

Task<Result<HttpReply>> HttpClient::send(HttpRequest request, ReadBodyWhen read_body,
                                         StreamBodyWhen stream_body) const {
  // Taken before connecting, so connection time counts against the request's limit.
  const auto deadline = Clock::now() + std::chrono::duration_cast<runtime::Duration>(request.timeout);
  if (protocol_ == Protocol::LocalSocket) {
    // A busy pipe is retried in 50 ms steps, but never past the request's time-out.
    auto pipe = co_await platform::connect_pipe(
        *pipe_name_, {.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(remaining(deadline))});
    if (!pipe.ok()) co_return send_error(fmt::format("{:#}", pipe.error()));
    co_return co_await exchange(*pipe, request, read_body, stream_body, deadline);
  }
  // Checked before name resolution and connecting; the pipe branch above doesn't use the host.
  if (auto host = check_controller_host(request.host); !host.ok()) co_return send_error(host.error().message());
  auto socket = co_await runtime::timeout(remaining(deadline), connect_tcp(request.host, request.port));
  if (!socket.ok()) {
    co_return send_error(is_timeout(socket.error(), deadline) ? "operation timed out" : socket.error().message());
  }
  co_return co_await exchange(*socket, request, read_body, stream_body, deadline);
}

}  // namespace mihomo
