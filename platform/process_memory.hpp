#pragma once

#include <cstdint>

namespace platform {

// The private memory the process has committed, in bytes (the private usage
// of the process's memory counters); 0 when it cannot be read.
std::uint64_t process_private_bytes();

}  // namespace platform
