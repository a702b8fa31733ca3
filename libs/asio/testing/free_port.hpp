#pragma once

#include <cstdint>

namespace asio_testing {

// A loopback port, free for TCP and UDP now, for a child process to listen
// on. It lies below the system's ephemeral range, so no other process's
// bind to port 0 or outgoing connection takes it before the child binds.
std::uint16_t free_port();

}  // namespace asio_testing
