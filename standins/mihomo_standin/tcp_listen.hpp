#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace standin {

// Opens, binds and listens. The all-interfaces address "::" takes IPv4 too,
// and falls back to 0.0.0.0 on hosts without IPv6.
boost::system::error_code listen_tcp(boost::asio::ip::tcp::acceptor& acceptor,
                                     const boost::asio::ip::tcp::endpoint& endpoint);

// A socket error as Go words it ("bind: address already in use").
std::string socket_error_text(const boost::system::error_code& ec);

// "127.0.0.1:7890" / "[::]:7890", as the core's log lines show addresses.
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace standin
