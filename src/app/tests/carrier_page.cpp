/*
 * Opens a WebSocket to the client's carrier over two connections: the first trades the entry
 * file's token for a cookie by plain HTTP, the second presents that cookie and a matching origin
 * in its handshake. Both go to loopback, and a step that fails throws.
 */
#include "app/tests/carrier_page.hpp"

#include <cstdint>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "app/tests/client_process.hpp"

namespace app_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

websocket::stream<tcp::socket> open_carrier_page(asio::io_context& io, const std::filesystem::path& entry_file) {
  const auto entry = boost::json::parse(read_text(entry_file)).as_object();
  const auto port = static_cast<std::uint16_t>(entry.at("port").as_int64());
  const std::string token(entry.at("token").as_string());
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const tcp::endpoint at{asio::ip::make_address("127.0.0.1"), port};

  tcp::socket door(io);
  door.connect(at);
  http::request<http::empty_body> enter{http::verb::get, "/__quenor/enter?token=" + token + "&to=/", 11};
  enter.set(http::field::host, host);
  http::write(door, enter);
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  // Only the header is wanted, for its cookie, so the parser is told to expect no body.
  parser.skip(true);
  http::read_header(door, buffer, parser);
  std::string cookie(parser.get()[http::field::set_cookie]);
  // Only the name and value go back to the carrier: "a=b; Path=/" becomes "a=b", and a header
  // without a semicolon stays whole.
  cookie = cookie.substr(0, cookie.find(';'));

  websocket::stream<tcp::socket> page(io);
  page.next_layer().connect(at);
  page.set_option(websocket::stream_base::decorator([cookie, host](websocket::request_type& request) {
    request.set(http::field::cookie, cookie);
    request.set(http::field::origin, "http://" + host);
  }));
  page.handshake(host, "/__quenor/ws");
  return page;
}

}  // namespace app_testing
