#pragma once

#include <cstddef>
#include <cstdint>

// The system's table of TCP listeners with their owning processes, shaped
// after GetExtendedTcpTable with TCP_TABLE_OWNER_PID_LISTENER: a 4-byte row
// count, then the rows. An IPv4 row is 24 bytes (state, local address,
// local port, remote address, remote port, owning pid; each 4 bytes), an
// IPv6 row 56 (local address 16, local scope id, local port, remote address
// 16, remote scope id, remote port, state, owning pid). Addresses and ports
// are in network byte order, the port in the first two bytes of its field.
namespace platform {

enum class TcpTableFamily { V4, V6 };

inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::size_t kTcpRowV4Size = 24;
inline constexpr std::size_t kTcpRowV6Size = 56;

// Fills `buffer` (may be null when `size` is 0) and returns 0; returns
// ERROR_INSUFFICIENT_BUFFER (122) with the size needed in `size` when the
// buffer is too small; any other answer is a Windows system error code.
std::uint32_t get_extended_tcp_table(std::byte* buffer, std::uint32_t& size, TcpTableFamily family);

}  // namespace platform
