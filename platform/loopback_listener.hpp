#pragma once

#include <cstdint>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "error/result.hpp"

namespace platform {

// A TCP listener on 127.0.0.1 at the port (0: one the system chooses). No
// other socket can take the port while it is open (SO_EXCLUSIVEADDRUSE on
// Windows); a port whose earlier connections still linger in TIME_WAIT is
// taken again (SO_REUSEADDR here), so a restarted program gets its port back.
Result<boost::asio::ip::tcp::acceptor> listen_loopback(const boost::asio::any_io_executor& executor,
                                                       std::uint16_t port);

}  // namespace platform
