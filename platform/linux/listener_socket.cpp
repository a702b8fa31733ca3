#include "platform/listener_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common/socket_address.hpp"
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
  common::SocketAddress target = common::socket_address(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) return socket_error(errno);
  if (tcp && ::listen(fd, 1) != 0) return socket_error(errno);
  return socket;
}

Status connect_within(const boost::asio::ip::address& address, std::uint16_t port, std::chrono::milliseconds limit) {
  int fd = ::socket(address.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return socket_error(errno);
  ExclusiveSocket socket(fd);
  common::SocketAddress target = common::socket_address(address, port);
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
