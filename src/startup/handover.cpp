#include "startup/handover.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "startup/form_query.hpp"

namespace server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
constexpr std::string_view kDeepLinkPrefix = "quenor:";
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// The instance's answers are a word or a line.
constexpr std::uint64_t kRefusalTextLimit = 4096;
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
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kRefusalTextLimit);
  auto [read_error, read] = co_await http::async_read(stream, buffer, parser, kUseTuple);
  if (read_error) co_return false;
  const unsigned status = parser.get().result_int();
  if (status >= 400 && status <= 499) {
    const std::string_view text = parser.get().body();
    co_return Error(fmt::format("the running app instance refused the request: {} {}", status,
                                text.empty() ? std::string_view(parser.get().reason()) : text));
  }
  co_return status >= 200 && status <= 299;
}

}  // namespace server
