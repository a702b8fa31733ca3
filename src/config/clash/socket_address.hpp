#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace clash {

struct SocketAddress {
  boost::asio::ip::address ip;
  unsigned short port = 0;
};

// An IPv4 address and a port, or an IPv6 address in brackets and a port; no
// host names.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// 127.0.0.1:9090, [::1]:9090.
std::string to_text(const SocketAddress& address);

}  // namespace clash
