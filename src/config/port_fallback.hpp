#pragma once

#include <cstdint>
#include <optional>

// The mixed port the core uses for the rest of this process when a foreign
// program holds the configured one. 0 means no fallback. Memory only: every
// start tests the configured port again, and the files keep what the user
// chose. Each operation is one atomic load or store.
namespace port {

std::uint16_t mixed_port_fallback();
bool has_mixed_port_fallback();
void set_mixed_port_fallback(std::uint16_t port);
void clear_mixed_port_fallback();
// Puts back a value remembered before a move that failed; none gives 0.
void restore_mixed_port_fallback(std::optional<std::uint16_t> earlier);

}  // namespace port
