#include "platform/network_info.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

namespace platform {
namespace {

InterfaceInfo& entry_for(std::vector<InterfaceInfo>& list, const char* name) {
  auto found = std::find_if(list.begin(), list.end(), [&](const InterfaceInfo& i) { return i.name == name; });
  if (found != list.end()) return *found;
  list.push_back(InterfaceInfo{name, {}, std::nullopt});
  return list.back();
}

std::optional<std::string> hardware_address(const sockaddr* address) {
  const auto* link = reinterpret_cast<const sockaddr_ll*>(address);
  if (link->sll_halen != 6) return std::nullopt;
  const unsigned char* b = link->sll_addr;
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", b[0], b[1], b[2], b[3], b[4], b[5]);
}

std::optional<InterfaceAddressInfo> ip_address(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (!inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size())) return std::nullopt;
    return InterfaceAddressInfo{false, text.data()};
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size())) return std::nullopt;
    return InterfaceAddressInfo{true, text.data()};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> interface_names() {
  std::vector<std::string> names;
  struct if_nameindex* list = ::if_nameindex();
  if (!list) return names;
  for (const struct if_nameindex* i = list; i->if_index != 0; ++i) names.emplace_back(i->if_name);
  ::if_freenameindex(list);
  return names;
}

Result<std::vector<InterfaceInfo>> interface_addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Error::from_os(errno, "failed to list the network interfaces");
  std::vector<InterfaceInfo> out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    InterfaceInfo& entry = entry_for(out, i->ifa_name);
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_PACKET) {
      entry.mac = hardware_address(i->ifa_addr);
      continue;
    }
    if (auto ip = ip_address(i->ifa_addr)) entry.addresses.push_back(std::move(*ip));
  }
  freeifaddrs(list);
  return out;
}

std::string physical_dns_host_name() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

}  // namespace platform
