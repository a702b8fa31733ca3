#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/local/stream_protocol.hpp>
#endif

namespace platform {

// A connected local stream: one end of a named-pipe connection. It is an Asio
// AsyncReadStream/AsyncWriteStream, so Beast runs HTTP and WebSocket over it.
#ifdef _WIN32
using PipeStream = boost::asio::windows::stream_handle;  // an overlapped pipe handle
#else
using PipeStream = boost::asio::local::stream_protocol::socket;
#endif

// Who is at the other end of a connection, as the operating system reports it.
struct PipePeer {
  std::uint32_t process_id = 0;
  std::string user_sid;
};

}  // namespace platform
