#include "core/listener/tcp_listeners.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/tcp_listener_table.hpp"

namespace listener {
namespace {

using platform::TcpTableFamily;

// The table's bytes, asking for its size first and again for as long as it
// keeps growing between the two calls.
Result<std::vector<std::byte>> read_table(TcpTableFamily family) {
  std::uint32_t size = 0;
  std::uint32_t answer = platform::get_extended_tcp_table(nullptr, size, family);
  std::vector<std::byte> buffer;
  while (answer == platform::kErrorInsufficientBuffer) {
    buffer.assign((size + 3) / 4 * 4, std::byte{0});
    size = static_cast<std::uint32_t>(buffer.size());
    answer = platform::get_extended_tcp_table(buffer.data(), size, family);
  }
  if (answer != 0) {
    return Error(fmt::format("reading the TCP listener table failed with system error {}", answer));
  }
  buffer.resize(std::min<std::size_t>(size, buffer.size()));
  return buffer;
}

std::uint16_t row_port(const std::byte* field) {
  return static_cast<std::uint16_t>((std::to_integer<unsigned>(field[0]) << 8) | std::to_integer<unsigned>(field[1]));
}

bool all_zero(const std::byte* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != std::byte{0}) return false;
  }
  return true;
}

}  // namespace

Result<bool> wildcard_tcp_listener(bool ipv6, std::uint16_t port) {
  const TcpTableFamily family = ipv6 ? TcpTableFamily::V6 : TcpTableFamily::V4;
  QN_TRY(std::vector<std::byte> table, read_table(family));
  if (table.size() < 4) return Error("Windows returned an empty TCP listener table");
  std::uint32_t rows = 0;
  std::memcpy(&rows, table.data(), 4);
  const std::size_t row_size = ipv6 ? platform::kTcpRowV6Size : platform::kTcpRowV4Size;
  if (rows > (table.size() - 4) / row_size) return Error("Windows returned a malformed TCP listener table");
  // Local address and port of a row: bytes 4 and 8 of an IPv4 row, 0 (16
  // bytes) and 20 of an IPv6 row; the scope id of :: does not matter.
  const std::size_t address_at = ipv6 ? 0 : 4;
  const std::size_t address_size = ipv6 ? 16 : 4;
  const std::size_t port_at = ipv6 ? 20 : 8;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::byte* row = table.data() + 4 + i * row_size;
    if (all_zero(row + address_at, address_size) && row_port(row + port_at) == port) return true;
  }
  return false;
}

}  // namespace listener
