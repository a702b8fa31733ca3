#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace help {

// Lower-case hexadecimal, two digits a byte, high half first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace help
