#pragma once

#include <sys/socket.h>

#include <filesystem>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "error/result.hpp"
#include "platform/pipe_stream.hpp"

namespace platform::linux_impl {

// One non-blocking connect to a Unix domain socket: the connected descriptor,
// or -1 and the errno (EAGAIN: the listener's backlog is full, i.e. busy).
struct ConnectAttempt {
  int fd = -1;
  int error = 0;
};
ConnectAttempt try_connect_local(const std::filesystem::path& path);

// The kernel's credentials of the process at the other end of a connection
// (the server's as of its listen, the client's as of its connect).
Result<ucred> peer_credentials(int fd);

// A peer that runs as the process user or as root.
bool is_trusted_peer(const ucred& peer);

PipePeer pipe_peer(const ucred& peer);

// The connected descriptor as a stream of the executor; on failure the
// descriptor is closed.
Result<PipeStream> adopt_connected(const boost::asio::any_io_executor& executor, int fd, std::string_view pipe_name);

}  // namespace platform::linux_impl
