#include "platform/loopback_listener.hpp"

#include <winsock2.h>

#include <boost/asio/detail/socket_option.hpp>
#include <fmt/format.h>

#include "platform/windows/win_error.hpp"

namespace platform {
namespace asio = boost::asio;
using asio::ip::tcp;

// Exclusive use keeps every other socket off the port while it listens;
// Windows lets a listener take a port whose connections linger anyway.
Result<tcp::acceptor> listen_loopback(const asio::any_io_executor& executor, std::uint16_t port) {
  using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  tcp::acceptor acceptor(executor);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(ExclusiveAddressUse(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return windows_impl::win_error(static_cast<std::uint32_t>(ec.value()),
                                   fmt::format("failed to listen on 127.0.0.1:{}: {}", port, ec.message()));
  }
  return acceptor;
}

}  // namespace platform
