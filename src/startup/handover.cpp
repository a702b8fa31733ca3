#include "startup/handover.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "startup/form_query.hpp"

namespace server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
constexpr std::string_view kDeepLinkPrefix = "quenor:";
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

HandoverRequest handover_request(const std::optional<std::string>& first_argument) {
  if (first_argument && first_argument->starts_with(kDeepLinkPrefix)) {
    return {"/commands/scheme?param=" + form_encode(*first_argument)};
  }
  return {"/commands/visible"};
}

runtime::Task<Result<bool>> send_handover(const InstanceRecord& record, const HandoverRequest& request,
                                          std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  // One deadline for the whole exchange, connecting included.
  stream.expires_after(limit);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), record.port);
  auto [connect_error] = co_await stream.async_connect(endpoint, kUseTuple);
  if (connect_error) co_return false;
  http::request<http::empty_body> get{http::verb::get, request.target, 11};
  get.set(http::field::host, "127.0.0.1:" + std::to_string(record.port));
  get.set("x-instance-token", record.token);
  auto [write_error, written] = co_await http::async_write(stream, get, kUseTuple);
  if (write_error) co_return false;
  // Only the status matters: the answer's body is never read.
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  auto [read_error, read] = co_await http::async_read_header(stream, buffer, parser, kUseTuple);
  if (read_error) co_return false;
  const unsigned status = parser.get().result_int();
  if (status == static_cast<unsigned>(http::status::request_header_fields_too_large)) {
    co_return Error("the running app instance refused the request: 431 the request is too long");
  }
  co_return status >= 200 && status <= 299;
}

}  // namespace server
