#pragma once

#include <cstdint>
#include <string>

namespace network::testing {

// Writes the operating system's proxy setting into the platform stand-in's
// registry (under $QUENOR_PLATFORM_ROOT): switched on or off, and its
// server text ("host:port" or "http=host:port;https=...") and the hosts it
// leaves out.
void set_system_proxy(std::uint32_t enable, std::string server, std::string bypass = "");

}  // namespace network::testing
