#pragma once

#include <cstdint>

#include "error/result.hpp"

namespace listener {

// Whether the system's TCP listener table of the family holds a listener on
// the unspecified address at the port. Fails when the table cannot be read
// or is unusable ("Windows returned an empty TCP listener table", "... a
// malformed TCP listener table").
Result<bool> wildcard_tcp_listener(bool ipv6, std::uint16_t port);

}  // namespace listener
