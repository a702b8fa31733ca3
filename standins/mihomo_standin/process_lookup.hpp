#pragma once

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace standin {

struct ProcessInfo {
  std::string name;  // the executable's file name
  std::string path;  // the executable's full path
};

// The local process owning the TCP socket bound to `local`, found as the
// core does on Linux: the socket's inode in /proc/net/tcp or tcp6, then the
// process holding that inode among its descriptors.
std::optional<ProcessInfo> find_tcp_process(const boost::asio::ip::tcp::endpoint& local);

}  // namespace standin
