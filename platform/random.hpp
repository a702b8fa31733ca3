#pragma once

#include <cstdint>
#include <span>

#include "error/result.hpp"

namespace platform {

// Fills the buffer from the operating system's cryptographic random source.
Status fill_random(std::span<std::uint8_t> out);

}  // namespace platform
