/*
 * Defines the record sizes and byte-order helpers that the zip reader, writer and tests share; the
 * put helpers append to a string, so calls must follow the field order of the record.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Record signatures and little-endian field helpers of the zip format.
namespace zip::format {

inline constexpr std::uint32_t kLocalHeader = 0x04034b50;
inline constexpr std::uint32_t kCentralHeader = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentral = 0x06054b50;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndOfCentralSize = 22;
inline constexpr std::uint16_t kUtf8Names = 0x0800;
inline constexpr std::uint16_t kEncrypted = 0x0001;
// Goes in the high byte of the made-by field, above the version: (3 << 8) | 20 is 0x0314.
inline constexpr std::uint16_t kMadeByUnix = 3;
inline constexpr std::uint16_t kVersion = 20;

inline void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}
inline void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}
// Does no range check: the caller must know that at + 1 is inside `in`. The unsigned char casts
// stop a byte such as 0xff from being sign-extended into the high bits.
inline std::uint16_t get16(std::string_view in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8));
}
inline std::uint32_t get32(std::string_view in, std::size_t at) {
  return static_cast<std::uint32_t>(get16(in, at)) | (static_cast<std::uint32_t>(get16(in, at + 2)) << 16);
}

}  // namespace zip::format
