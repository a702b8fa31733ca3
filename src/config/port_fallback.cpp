/*
 * Keeps the fallback port in one process-wide atomic, with 0 standing for none, so readers on any
 * thread need no lock.
 */
#include "config/port_fallback.hpp"

#include <atomic>

namespace port {
namespace {

std::atomic<std::uint16_t> fallback_mixed_port{0};

}  // namespace

std::uint16_t mixed_port_fallback() { return fallback_mixed_port.load(); }
bool has_mixed_port_fallback() { return mixed_port_fallback() != 0; }
void set_mixed_port_fallback(std::uint16_t port) { fallback_mixed_port.store(port); }
void clear_mixed_port_fallback() { fallback_mixed_port.store(0); }
void restore_mixed_port_fallback(std::optional<std::uint16_t> earlier) {
  // An absent earlier value and an earlier 0 both end as no fallback.
  fallback_mixed_port.store(earlier.value_or(0));
}

}  // namespace port
