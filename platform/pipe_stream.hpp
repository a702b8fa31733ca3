#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>

namespace platform {

// A connected local stream: one end of a named-pipe connection. It is an Asio
// AsyncReadStream/AsyncWriteStream, so Beast runs HTTP and WebSocket over it.
using PipeStream = boost::asio::local::stream_protocol::socket;

// Who is at the other end of a connection, as the operating system reports it.
struct PipePeer {
  std::uint32_t process_id = 0;
  std::string user_sid;
};

}  // namespace platform
