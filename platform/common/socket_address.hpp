#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include <boost/asio/ip/address.hpp>

// An address and port in the form bind(2) and connect(2) take on both
// platforms' socket interfaces.
namespace platform::common {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

SocketAddress socket_address(const boost::asio::ip::address& address, std::uint16_t port);

}  // namespace platform::common
