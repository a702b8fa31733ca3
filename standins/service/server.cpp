#include "standins/service/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace service_standin {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

ApiRequest to_api(const http::request<http::string_body>& request, const platform::PipePeer& peer) {
  ApiRequest api;
  api.method = std::string(request.method_string());
  api.path = std::string(request.target());
  for (const auto& field : request) api.headers[std::string(field.name_string())] = std::string(field.value());
  api.body = request.body();
  api.peer = peer;
  return api;
}

constexpr std::uint64_t kBodyLimit = 256ull * 1024 * 1024;

asio::awaitable<void> serve_connection(platform::PipeConnection connection, ServiceApi& api) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    // A start carries the whole runtime configuration: a large subscription's
    // runs to megabytes, past the parser's default of one.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    auto [read_error, read] = co_await http::async_read(connection.stream, buffer, parser, kTuple);
    if (read_error) co_return;
    http::request<http::string_body> request = parser.release();
    ApiReply reply = co_await api.handle(to_api(request, connection.peer));
    http::response<http::string_body> response(static_cast<http::status>(reply.status), request.version());
    response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(reply.body);
    response.prepare_payload();
    auto [write_error, written] = co_await http::async_write(connection.stream, response, kTuple);
    if (write_error || !response.keep_alive()) co_return;
  }
}

}  // namespace

asio::awaitable<void> serve(platform::PipeListener& listener, ServiceApi& api) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto connection = co_await listener.accept();
    if (!connection.ok()) co_return;
    asio::co_spawn(executor, serve_connection(std::move(connection).value(), api), asio::detached);
  }
}

}  // namespace service_standin
