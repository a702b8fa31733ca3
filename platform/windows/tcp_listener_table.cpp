#include "platform/tcp_listener_table.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

namespace platform {

static_assert(sizeof(MIB_TCPROW_OWNER_PID) == kTcpRowV4Size);
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == kTcpRowV6Size);

std::uint32_t get_extended_tcp_table(std::byte* buffer, std::uint32_t& size, TcpTableFamily family) {
  DWORD bytes = size;
  DWORD code = ::GetExtendedTcpTable(buffer, &bytes, FALSE, family == TcpTableFamily::V4 ? AF_INET : AF_INET6,
                                     TCP_TABLE_OWNER_PID_LISTENER, 0);
  size = bytes;
  return code;
}

}  // namespace platform
