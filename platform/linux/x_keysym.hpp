#pragma once

#include <cstdint>

namespace platform {

// The X key symbol (and toolkit key value) of a virtual-key code that
// parse_accelerator yields; NoSymbol (0) for any other code.
unsigned long keysym_of(std::uint32_t key);

}  // namespace platform
