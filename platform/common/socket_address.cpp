#include "platform/common/socket_address.hpp"

#include <cstring>

namespace platform::common {

SocketAddress socket_address(const boost::asio::ip::address& address, std::uint16_t port) {
  SocketAddress out;
  if (address.is_v4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    auto bytes = address.to_v4().to_bytes();
    std::memcpy(&v4->sin_addr, bytes.data(), bytes.size());
    out.length = sizeof(sockaddr_in);
    return out;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(port);
  auto bytes = address.to_v6().to_bytes();
  std::memcpy(&v6->sin6_addr, bytes.data(), bytes.size());
  v6->sin6_scope_id = address.to_v6().scope_id();
  out.length = sizeof(sockaddr_in6);
  return out;
}

}  // namespace platform::common
