#include "platform/listener_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.hpp"

namespace platform {
namespace {

std::uint32_t windows_sockets_code(int code) {
  switch (code) {
    case EADDRINUSE:
      return kWsaAddressInUse;
    case EACCES:
    case EPERM:
      return kWsaAccessDenied;
    case EADDRNOTAVAIL:
      return kWsaAddressNotAvailable;
    case EINVAL:
      return kWsaInvalidArgument;
    case EAFNOSUPPORT:
      return kWsaAddressFamilyNotSupported;
    case ECONNREFUSED:
      return kWsaConnectionRefused;
    case ETIMEDOUT:
      return kWsaTimedOut;
    case ENOSYS:
      return kErrorCallNotImplemented;
    default:
      return static_cast<std::uint32_t>(code);
  }
}

Error socket_error(int code) {
  return Error::from_os(code, std::strerror(code)).with(SystemError{windows_sockets_code(code)});
}

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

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

}  // namespace

ExclusiveSocket::~ExclusiveSocket() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<ExclusiveSocket> bind_exclusive(const boost::asio::ip::address& address, std::uint16_t port,
                                       SocketTransport transport) {
  const bool tcp = transport == SocketTransport::Tcp;
  int fd = ::socket(address.is_v6() ? AF_INET6 : AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                    tcp ? IPPROTO_TCP : IPPROTO_UDP);
  if (fd < 0) return socket_error(errno);
  ExclusiveSocket socket(fd);
  const int on = 1;
  if (address.is_v6() && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) return socket_error(errno);
  if (tcp && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) return socket_error(errno);
  SocketAddress target = socket_address(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) return socket_error(errno);
  if (tcp && ::listen(fd, 1) != 0) return socket_error(errno);
  return socket;
}

Status connect_within(const boost::asio::ip::address& address, std::uint16_t port, std::chrono::milliseconds limit) {
  int fd = ::socket(address.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return socket_error(errno);
  ExclusiveSocket socket(fd);
  SocketAddress target = socket_address(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) == 0) return Status{};
  if (errno != EINPROGRESS) return socket_error(errno);
  pollfd waiting{fd, POLLOUT, 0};
  int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
  if (ready < 0) return socket_error(errno);
  if (ready == 0) return socket_error(ETIMEDOUT);
  int failure = 0;
  socklen_t length = sizeof(failure);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return socket_error(errno);
  if (failure != 0) return socket_error(failure);
  return Status{};
}

}  // namespace platform
