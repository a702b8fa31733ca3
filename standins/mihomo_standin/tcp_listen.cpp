/*
 * Opens listening sockets with a fallback from IPv6 to IPv4, and words socket errors and endpoints
 * as text. Failures travel as error codes: in try_listen each step runs only if the ones before it
 * succeeded, so the first error is the one returned.
 */
#include "mihomo_standin/tcp_listen.hpp"

#include <cctype>

#include <boost/asio/ip/v6_only.hpp>
#include <fmt/format.h>

namespace standin {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

boost::system::error_code try_listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Must be set before bind; it lets an IPv6 socket take IPv4 connections too.
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
#ifndef _WIN32
  // On Windows the option would let another socket take a port in use.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Leaves the acceptor closed after a failure, so listen_tcp can open it again for its second
  // try.
  if (ec && acceptor.is_open()) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace

boost::system::error_code listen_tcp(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  auto ec = try_listen(acceptor, endpoint);
  bool any_v6 = endpoint.address().is_v6() && endpoint.address().is_unspecified();
  // A port in use is reported as it stands; another error on the IPv6 wildcard leads to the IPv4
  // try, whose result replaces the first.
  if (!ec || !any_v6 || ec == asio::error::address_in_use) return ec;
  return try_listen(acceptor, tcp::endpoint(asio::ip::address_v4::any(), endpoint.port()));
}

std::string socket_error_text(const boost::system::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return (ec == asio::error::address_in_use || ec == asio::error::access_denied ||
          ec == boost::system::errc::address_not_available)
             ? "bind: " + text
             : text;
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

}  // namespace standin
