#include "startup/request_io.hpp"

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>

namespace server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadChunk = 64 * 1024;

struct ParseStep {
  std::size_t used = 0;
  boost::system::error_code error;
};

ParseStep parse_some(RequestParser& parser, beast::flat_buffer& buffer) {
  ParseStep step;
  try {
    step.used = parser.put(buffer.data(), step.error);
  } catch (const std::length_error&) {
    step.error = http::error::header_limit;
  } catch (const std::bad_alloc&) {
    step.error = http::error::bad_alloc;
  }
  return step;
}

}  // namespace

runtime::Task<boost::system::error_code> read_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                      RequestParser& parser, std::size_t head_limit) {
  // The parser takes a head's fields as they come and measures its own
  // limit against what is left unparsed: the whole head is counted here.
  // Not eager, a put that ends the head stops at its end.
  parser.eager(false);
  std::size_t head_parsed = 0;
  for (;;) {
    if (buffer.size() != 0) {
      const bool in_head = !parser.is_header_done();
      ParseStep step = parse_some(parser, buffer);
      buffer.consume(step.used);
      if (in_head) head_parsed += step.used;
      if (head_parsed > head_limit) co_return http::error::header_limit;
      if (step.error && step.error != http::error::need_more) co_return step.error;
      if (parser.is_done()) co_return boost::system::error_code{};
      // Progress with bytes left: parse on before reading more.
      if (!step.error && step.used != 0 && buffer.size() != 0) continue;
    }
    if (!parser.is_header_done() && head_parsed + buffer.size() > head_limit) co_return http::error::header_limit;
    auto [error, read] =
        co_await stream.async_read_some(buffer.prepare(beast::read_size(buffer, kReadChunk)), kUseTuple);
    if (error) co_return error;
    buffer.commit(read);
  }
}

runtime::Task<boost::system::error_code> write_reply(beast::tcp_stream& stream, const Reply& reply) {
  std::ostringstream out;
  out << reply;
  const std::string text = out.str();
  auto [error, written] = co_await asio::async_write(stream, asio::buffer(text), kUseTuple);
  co_return error;
}

}  // namespace server
