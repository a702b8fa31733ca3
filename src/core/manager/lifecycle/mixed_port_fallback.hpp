#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "error/result.hpp"
#include "core/listener/listener_probe.hpp"
#include "runtime/task.hpp"
#include "yaml/value.hpp"

// The mixed proxy port check: when a foreign program holds the configured
// port, the core moves to a free one for the rest of this process.
namespace port {

// Under the update lock: true when the core now serves on a fallback port,
// false when nothing changed. A successful check clears a remembered
// fallback failure.
runtime::Task<Result<bool>> resolve_mixed_port_fallback();

// Blocking.
listener::ListenerProbeOutcome probe_mixed_port(const std::vector<boost::asio::ip::address>& scope, std::uint16_t port);
// Blocking: the first free port above `tested` (1025..65535, wrapping).
std::optional<std::uint16_t> scan_fallback_port(std::uint16_t tested, const std::set<std::uint16_t>& occupied,
                                                const std::vector<boost::asio::ip::address>& scope);

void record_mixed_port_fallback(std::uint16_t tested, std::uint16_t fallback);
// Sends the pending notice ("7897,7898", status mixed_port::fallback) after 2 s.
void announce_mixed_port_fallback();

// The text of the last failed automatic move, which keeps the launch start
// from starting the core until a later check succeeds or the ports are saved.
std::optional<std::string> mixed_port_fallback_error();
void set_mixed_port_fallback_error(const Error& error);
void clear_mixed_port_fallback_error();

}  // namespace port
