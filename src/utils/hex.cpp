/*
 * Writes each byte as two digits by table lookup, so 0x0a becomes "0a" with its leading zero kept.
 */
#include "utils/hex.hpp"

namespace help {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

}  // namespace help
