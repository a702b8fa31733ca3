#include "mihomo-control/client/ws_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <fmt/format.h>

#include "brookwend/filter.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/error.hpp"
#include "mihomo-control/client/named_pipe.hpp"
#include "mihomo-control/client/tcp_connect.hpp"
#include "runtime/timeout.hpp"

namespace mihomo {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using runtime::Task;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Work on the stream's strand is started without the caller's cancellation
// slot: co_spawn onto another executor forwards a cancellation through a
// posted pointer into a handler that the finished work may already have
// freed. A cancelled reader cancels the socket's operations instead.
auto without_caller_slot() { return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable); }

// Points the caller's cancellation at the socket's pending operations for as
// long as it lives. The cancel runs on the strand, ahead of the socket's
// release, which the session posts there only after the read has ended.
class SocketCancelForward {
 public:
  SocketCancelForward(asio::cancellation_slot slot, StreamStrand strand, WsStream* ws) : slot_(slot) {
    if (!slot_.is_connected()) return;
    slot_.assign([strand = std::move(strand), ws](asio::cancellation_type) {
      asio::post(strand, [ws] {
        boost::system::error_code ignored;
        beast::get_lowest_layer(*ws).cancel(ignored);
      });
    });
  }
  ~SocketCancelForward() {
    if (slot_.is_connected()) slot_.clear();
  }
  SocketCancelForward(const SocketCancelForward&) = delete;
  SocketCancelForward& operator=(const SocketCancelForward&) = delete;

 private:
  asio::cancellation_slot slot_;
};

WsItem read_failure(const boost::system::error_code& ec) { return {WsItem::Kind::Error, ec.message()}; }

Task<Result<WsSocket>> connect_socket(const WsEndpoint& endpoint, std::chrono::milliseconds bound) {
  if (!endpoint.pipe_name) {
    QN_CO_TRY(auto socket, co_await connect_tcp(endpoint.host, endpoint.port));
    co_return WsSocket(std::move(socket));
  }
  auto pipe = co_await stream::connect_named_pipe(*endpoint.pipe_name, bound);
  if (!pipe.ok()) co_return std::move(pipe).error();
  co_return WsSocket(std::move(*pipe));
}

Task<Result<std::unique_ptr<WsStream>>> connect_and_handshake(WsEndpoint endpoint, std::chrono::milliseconds bound) {
  QN_CO_TRY(auto socket, co_await connect_socket(endpoint, bound));
  auto ws = std::make_unique<WsStream>(std::move(socket));
  auto [ec] = co_await ws->async_handshake(endpoint.host_header, endpoint.target, kUseTuple);
  if (ec) co_return Error(ec.message());
  co_return std::move(ws);
}

// Runs on the stream's strand, so the socket is made on it.
Task<std::optional<Result<std::unique_ptr<WsStream>>>> connect_on_strand(WsEndpoint endpoint,
                                                                         std::chrono::nanoseconds limit) {
  auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  const auto deadline = runtime::Clock::now() + std::chrono::duration_cast<runtime::Duration>(limit);
  auto ws = co_await runtime::timeout(limit, connect_and_handshake(std::move(endpoint), bound));
  // A cancelled step reports itself as aborted; past the deadline that is the time-out.
  if (!ws.ok() && !ws.error().is<MihomoError>() && runtime::Clock::now() >= deadline) {
    co_return Error("connect and handshake timed out");
  }
  co_return std::move(ws);
}

}  // namespace

WsSession::WsSession(StreamStrand strand, std::unique_ptr<WsStream> ws)
    : strand_(std::move(strand)), ws_(std::move(ws)) {}

WsSession::~WsSession() {
  // Operations of the socket may still be pending on the strand; it goes
  // away there, which ends them.
  asio::post(strand_, [ws = std::move(ws_)]() mutable { ws.reset(); });
}

Task<WsItem> WsSession::read() {
  asio::cancellation_state caller = co_await asio::this_coro::cancellation_state;
  SocketCancelForward forward(caller.slot(), strand_, ws_.get());
  auto reading = asio::co_spawn(strand_, read_on_strand(), without_caller_slot());
  co_return co_await std::move(reading);
}

Task<WsItem> WsSession::read_on_strand() {
  beast::flat_buffer buffer;
  auto [ec, n] = co_await ws_->async_read(buffer, kUseTuple);
  if (ec == websocket::error::closed) co_return WsItem{WsItem::Kind::Close, {}};
  // Our own closing handshake ends the pending read once the core answers.
  if (ec == asio::error::operation_aborted && close_sent_) co_return WsItem{WsItem::Kind::Close, {}};
  if (ec) co_return read_failure(ec);
  if (!ws_->got_text()) co_return WsItem{WsItem::Kind::Other, {}};
  co_return WsItem{WsItem::Kind::Text, beast::buffers_to_string(buffer.data())};
}

Task<Status> WsSession::send_close(std::uint16_t code, std::string reason) {
  auto closing = asio::co_spawn(strand_, close_on_strand(code, std::move(reason)), without_caller_slot());
  co_return co_await std::move(closing);
}

Task<Status> WsSession::close_on_strand(std::uint16_t code, std::string reason) {
  // A second close on a closing stream sends nothing more.
  if (close_sent_.exchange(true)) co_return Status{};
  if (!ws_->is_open()) co_return Error("websocket is not open");
  // The handshake's end comes through the reader; this only starts it.
  ws_->async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                   [](boost::system::error_code) {});
  co_return Status{};
}

Task<Result<std::shared_ptr<WsSession>>> connect_ws(asio::any_io_executor executor, WsEndpoint endpoint,
                                                    std::chrono::nanoseconds limit) {
  StreamStrand strand = asio::make_strand(executor);
  // Bounded by `limit` on the strand, so it needs no cancellation from here.
  auto connecting = asio::co_spawn(strand, connect_on_strand(std::move(endpoint), limit), without_caller_slot());
  auto ws = co_await std::move(connecting);
  if (!ws || !ws->ok()) co_return ws ? std::move(*ws).error() : Error("connect ended without a result");
  co_return std::make_shared<WsSession>(strand, std::move(**ws));
}

}  // namespace mihomo
