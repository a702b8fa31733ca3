#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace mihomo {

// A direct TCP connection on the calling coroutine's executor; failures
// carry the system's text.
runtime::Task<Result<boost::asio::ip::tcp::socket>> connect_tcp(std::string host, std::uint16_t port);

}  // namespace mihomo
