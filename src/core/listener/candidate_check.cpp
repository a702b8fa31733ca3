#include "core/listener/candidate_check.hpp"

#include <algorithm>

#include "config/clash/clash.hpp"
#include "config/clash/socket_address.hpp"

namespace listener {

ListenerProbeOutcome check_candidate_listeners(const yaml::Mapping& current, const yaml::Mapping& candidate,
                                               bool core_running) {
  std::vector<ListenerBinding> held;
  if (core_running) {
    Result<std::vector<ListenerBinding>> bindings = proxy_listeners(current);
    if (!bindings.ok()) return Invalid{"current proxy listener configuration is invalid: " + bindings.error().chain()};
    held = std::move(bindings).value();
  }
  Result<std::vector<ListenerBinding>> wanted = proxy_listeners(candidate);
  if (!wanted.ok()) return Invalid{"candidate proxy listener configuration is invalid: " + wanted.error().chain()};
  for (std::size_t i = 1; i < wanted->size(); ++i) {
    const ListenerBinding& binding = (*wanted)[i];
    auto earlier = std::find_if(wanted->begin(), wanted->begin() + static_cast<std::ptrdiff_t>(i),
                                [&](const ListenerBinding& other) { return binding.overlaps(other); });
    if (earlier != wanted->begin() + static_cast<std::ptrdiff_t>(i)) return Conflict{binding.port, binding.transport};
  }
  // The running core holds these itself; binding them would only find it.
  std::erase_if(*wanted, [&](const ListenerBinding& binding) {
    return std::any_of(held.begin(), held.end(), [&](const ListenerBinding& other) { return binding.overlaps(other); });
  });
  return probe_bindings(*wanted);
}

std::set<std::uint16_t> reserved_proxy_ports(const yaml::Mapping& clash, const IKestrin& settings) {
  std::set<std::uint16_t> ports;
  for (const ProxyPortKey& row : proxy_port_keys()) {
    if (row.key == "mixed-port") continue;
    const yaml::YamlValue* value = clash.find(row.key);
    if (value == nullptr) continue;
    if (auto port = read_port_value(*value)) ports.insert(*port);
  }
  if (auto controller = clash::parse_socket_address(IClashTemp::guard_server_ctrl(clash))) {
    ports.insert(controller->port);
  }
  if (settings.kestrin_socks_port) ports.insert(*settings.kestrin_socks_port);
  if (settings.kestrin_port) ports.insert(*settings.kestrin_port);
  return ports;
}

}  // namespace listener
