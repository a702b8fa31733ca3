#include "platform/loopback_listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"

namespace platform {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Asio's own open() leaves the socket inheritable: a program started by any
// thread meanwhile would keep the port open, accepting and never answering,
// for as long as it runs.
boost::system::error_code open_cloexec(tcp::acceptor& acceptor, const tcp& protocol) {
  boost::system::error_code ec;
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return ec;
  }
  acceptor.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return ec;
}

}  // namespace

Result<tcp::acceptor> listen_loopback(const asio::any_io_executor& executor, std::uint16_t port) {
  tcp::acceptor acceptor(executor);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec = open_cloexec(acceptor, endpoint.protocol());
  // On Linux this never lets two listeners share a port.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return linux_impl::os_error(ec.value(), fmt::format("failed to listen on 127.0.0.1:{}: {}", port, ec.message()));
  return acceptor;
}

}  // namespace platform
