#include "platform/listener_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/common/socket_address.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

Error socket_error(int code) {
  auto unsigned_code = static_cast<std::uint32_t>(code);
  return Error::from_os(code, windows_impl::system_message(unsigned_code)).with(SystemError{unsigned_code});
}

// Windows Sockets is started once for the process and stays started.
bool sockets_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

ExclusiveSocket::~ExclusiveSocket() {
  if (native(handle_) != INVALID_SOCKET) ::closesocket(native(handle_));
}

Result<ExclusiveSocket> bind_exclusive(const boost::asio::ip::address& address, std::uint16_t port,
                                       SocketTransport transport) {
  if (!sockets_ready()) return socket_error(WSASYSNOTREADY);
  const bool tcp = transport == SocketTransport::Tcp;
  SOCKET fd = ::WSASocketW(address.is_v6() ? AF_INET6 : AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM,
                           tcp ? IPPROTO_TCP : IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) return socket_error(::WSAGetLastError());
  ExclusiveSocket socket(static_cast<std::intptr_t>(fd));
  const DWORD on = 1;
  auto option = [&](int level, int name) {
    return ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
  };
  if (address.is_v6() && !option(IPPROTO_IPV6, IPV6_V6ONLY)) return socket_error(::WSAGetLastError());
  if (!option(SOL_SOCKET, SO_EXCLUSIVEADDRUSE)) return socket_error(::WSAGetLastError());
  common::SocketAddress target = common::socket_address(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) {
    return socket_error(::WSAGetLastError());
  }
  if (tcp && ::listen(fd, 1) != 0) return socket_error(::WSAGetLastError());
  return socket;
}

Status connect_within(const boost::asio::ip::address& address, std::uint16_t port, std::chrono::milliseconds limit) {
  if (!sockets_ready()) return socket_error(WSASYSNOTREADY);
  SOCKET fd = ::WSASocketW(address.is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                           WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) return socket_error(::WSAGetLastError());
  ExclusiveSocket socket(static_cast<std::intptr_t>(fd));
  u_long non_blocking = 1;
  if (::ioctlsocket(fd, FIONBIO, &non_blocking) != 0) return socket_error(::WSAGetLastError());
  common::SocketAddress target = common::socket_address(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) == 0) return Status{};
  if (int code = ::WSAGetLastError(); code != WSAEWOULDBLOCK) return socket_error(code);
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(fd, &writable);
  FD_SET(fd, &failed);
  timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>((limit.count() % 1000) * 1000)};
  int ready = ::select(0, nullptr, &writable, &failed, &wait);
  if (ready == SOCKET_ERROR) return socket_error(::WSAGetLastError());
  if (ready == 0) return socket_error(WSAETIMEDOUT);
  int failure = 0;
  int length = sizeof(failure);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) != 0) {
    return socket_error(::WSAGetLastError());
  }
  if (failure != 0) return socket_error(failure);
  return Status{};
}

}  // namespace platform
