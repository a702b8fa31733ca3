#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

// Standard Base64 (RFC 4648 alphabet, "=" padding).
namespace base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Refuses anything but the canonical padded form: characters outside the
// alphabet, a length that is not a multiple of four, misplaced padding, or
// padding bits that are not zero.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace base64
