#include "local_servers.hpp"

#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace standin_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Makes an awaited operation return its error code as the first tuple element instead of throwing,
// so a closed peer ends a coroutine quietly.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Port 0 lets the system choose a free port; the constructors read the real one back from the
// acceptor.
tcp::endpoint loopback() { return {asio::ip::make_address("127.0.0.1"), 0}; }

asio::awaitable<void> answer(tcp::socket socket, std::chrono::milliseconds delay, std::atomic<int>& requests) {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  auto [ec, n] = co_await http::async_read(socket, buffer, request, kUseTuple);
  if (ec) co_return;
  // Counted once the request is fully read and before the delay, so a request still waiting for
  // its answer is included.
  ++requests;
  asio::steady_timer timer(socket.get_executor(), delay);
  co_await timer.async_wait(kUseTuple);
  std::string reply;
  // The method is tested before the path, so HEAD /sub also gets 204.
  if (request.method() == http::verb::head) {
    reply = "HTTP/1.1 204 No Content\r\n\r\n";
  } else if (request.target() == "/sub") {
    std::string body = "proxies:\n  - {name: sub-1, type: trojan, server: 127.0.0.1, port: 443, password: p}\n";
    reply =
        "HTTP/1.1 200 OK\r\nsubscription-userinfo: upload=1; download=2; total=30; expire=1700000000\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
  } else if (request.target() == "/hold") {
    // Promises 1000000 bytes but sends 10, which leaves the client waiting for the rest.
    reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst part";
  } else {
    reply = "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nConnection: close\r\n\r\nhello from origin";
  }
  co_await asio::async_write(socket, asio::buffer(reply), kUseTuple);
  // Held until the peer goes away.
  char byte;
  // Returning would destroy the socket and close the connection, so the coroutine waits on a read
  // here.
  co_await socket.async_read_some(asio::buffer(&byte, 1), kUseTuple);
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::chrono::milliseconds delay)
    : acceptor_(io_, loopback()), delay_(delay), port_(acceptor_.local_endpoint().port()) {
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        for (;;) {
          auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
          if (ec) co_return;
          asio::co_spawn(io_, answer(std::move(socket), delay_, requests_), asio::detached);
        }
      },
      asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

LocalHttpServer::~LocalHttpServer() {
  // The accept loop never runs out of work by itself, so run() returns only because of stop();
  // joining first would hang.
  io_.stop();
  thread_.join();
}

SilentServer::SilentServer() : acceptor_(io_, loopback()), port_(acceptor_.local_endpoint().port()) {
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        // Lives in the coroutine frame and keeps each socket open; a dropped socket would close,
        // and the client would see an end instead of silence.
        std::vector<tcp::socket> held;
        for (;;) {
          auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
          if (ec) co_return;
          held.push_back(std::move(socket));
        }
      },
      asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

SilentServer::~SilentServer() {
  io_.stop();
  thread_.join();
}

}  // namespace standin_test
