#pragma once

#include <cstddef>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include "platform/pipe_stream.hpp"

namespace mihomo {

// The byte stream under a WebSocket to the core: a TCP connection or the
// controller pipe, one type for both so one WebSocket type serves either.
// On Windows the pipe is a file handle, not a socket, so the two cannot
// share a socket type; this forwards each operation to the one it holds.
//   WsSocket socket(std::move(tcp_socket));
//   boost::beast::websocket::stream<WsSocket> ws(std::move(socket));
class WsSocket {
 public:
  using executor_type = boost::asio::any_io_executor;

  explicit WsSocket(boost::asio::ip::tcp::socket socket) : stream_(std::move(socket)) {}
  explicit WsSocket(platform::PipeStream pipe) : stream_(std::move(pipe)) {}

  executor_type get_executor() {
    return std::visit([](auto& s) -> executor_type { return s.get_executor(); }, stream_);
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          std::visit([&](auto& s) { s.async_read_some(b, std::move(handler)); }, stream_);
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          std::visit([&](auto& s) { s.async_write_some(b, std::move(handler)); }, stream_);
        },
        token, buffers);
  }

  bool is_open() const {
    return std::visit([](const auto& s) { return s.is_open(); }, stream_);
  }
  // Ends the pending operations; the connection stays.
  void cancel(boost::system::error_code& ec) {
    std::visit([&](auto& s) { s.cancel(ec); }, stream_);
  }
  void close(boost::system::error_code& ec) {
    std::visit([&](auto& s) { s.close(ec); }, stream_);
  }

  // How Beast closes the stream when a WebSocket operation fails.
  friend void beast_close_socket(WsSocket& socket) {
    boost::system::error_code ignored;
    socket.close(ignored);
  }

  // The closing handshake's end of the connection, as Beast does it for the
  // stream held: a socket shuts its sending side down and reads to the end;
  // a pipe handle (Windows) has no half-close and is closed.
  friend void teardown(boost::beast::role_type role, WsSocket& socket, boost::system::error_code& ec) {
    std::visit([&](auto& s) { teardown_stream(role, s, ec); }, socket.stream_);
  }
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, WsSocket& socket, Handler&& handler) {
    std::visit([&](auto& s) { async_teardown_stream(role, s, std::forward<Handler>(handler)); }, socket.stream_);
  }

 private:
  template <class Protocol, class Executor>
  static void teardown_stream(boost::beast::role_type role, boost::asio::basic_stream_socket<Protocol, Executor>& s,
                              boost::system::error_code& ec) {
    boost::beast::websocket::teardown(role, s, ec);
  }
  template <class Protocol, class Executor, class Handler>
  static void async_teardown_stream(boost::beast::role_type role,
                                    boost::asio::basic_stream_socket<Protocol, Executor>& s, Handler&& handler) {
    boost::beast::websocket::async_teardown(role, s, std::forward<Handler>(handler));
  }
#ifdef _WIN32
  static void teardown_stream(boost::beast::role_type, platform::PipeStream& s, boost::system::error_code& ec) {
    s.close(ec);
  }
  template <class Handler>
  static void async_teardown_stream(boost::beast::role_type, platform::PipeStream& s, Handler&& handler) {
    boost::system::error_code ec;
    s.close(ec);
    boost::asio::post(s.get_executor(), [handler = std::forward<Handler>(handler), ec]() mutable { handler(ec); });
  }
#endif

  std::variant<boost::asio::ip::tcp::socket, platform::PipeStream> stream_;
};

}  // namespace mihomo
