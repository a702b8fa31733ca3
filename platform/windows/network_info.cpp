#include "platform/network_info.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

#include <fmt/format.h>

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

// The adapter list with every address, grown until it fits.
std::vector<std::uint8_t> adapter_addresses(ULONG flags) {
  ULONG size = 16 * 1024;
  std::vector<std::uint8_t> buffer;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buffer.resize(size);
    ULONG code = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (code == ERROR_SUCCESS) return buffer;
    if (code != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

std::optional<std::string> address_text(const SOCKET_ADDRESS& address) {
  wchar_t text[INET6_ADDRSTRLEN] = {};
  const sockaddr* raw = address.lpSockaddr;
  if (raw == nullptr) return std::nullopt;
  const void* bytes = raw->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(raw)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(raw)->sin6_addr);
  if (::InetNtopW(raw->sa_family, bytes, text, INET6_ADDRSTRLEN) == nullptr) return std::nullopt;
  return windows_impl::narrow(text);
}

}  // namespace

std::vector<std::string> interface_names() {
  std::vector<std::string> names;
  auto buffer = adapter_addresses(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
  if (buffer.empty()) return names;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    names.push_back(windows_impl::narrow(adapter->FriendlyName));
  }
  return names;
}

Result<std::vector<InterfaceInfo>> interface_addresses() {
  auto buffer = adapter_addresses(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
  if (buffer.empty()) return Error("failed to read the network adapters");
  std::vector<InterfaceInfo> list;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    InterfaceInfo info;
    info.name = windows_impl::narrow(adapter->FriendlyName);
    if (adapter->PhysicalAddressLength == 6) {
      const BYTE* b = adapter->PhysicalAddress;
      info.mac = fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", b[0], b[1], b[2], b[3], b[4], b[5]);
    }
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      if (auto text = address_text(unicast->Address)) {
        info.addresses.push_back({unicast->Address.lpSockaddr->sa_family == AF_INET6, *text});
      }
    }
    list.push_back(std::move(info));
  }
  return list;
}

std::string physical_dns_host_name() {
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  std::wstring name(size, L'\0');
  if (size == 0 || !::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return windows_impl::narrow(name);
}

}  // namespace platform
