#include "platform/loopback_listener.hpp"

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"

namespace platform {
namespace asio = boost::asio;
using asio::ip::tcp;

Result<tcp::acceptor> listen_loopback(const asio::any_io_executor& executor, std::uint16_t port) {
  tcp::acceptor acceptor(executor);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // On Linux this never lets two listeners share a port.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return linux_impl::os_error(ec.value(), fmt::format("failed to listen on 127.0.0.1:{}: {}", port, ec.message()));
  return acceptor;
}

}  // namespace platform
