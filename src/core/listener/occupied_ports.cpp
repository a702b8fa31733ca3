#include <charconv>

#include "config/clash/socket_address.hpp"
#include "core/listener/listener_probe.hpp"

namespace listener {
namespace {

// A port written as a decimal text (an optional plus sign) or an integer.
std::optional<std::uint16_t> port_value(const yaml::YamlValue* value) {
  if (value == nullptr) return std::nullopt;
  if (auto number = value->to_u64(); number && *number < 65536) return static_cast<std::uint16_t>(*number);
  if (!value->is_string()) return std::nullopt;
  std::string_view text = value->as_str();
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return port;
}

}  // namespace

std::set<std::uint16_t> occupied_ports(const yaml::Mapping& clash, const IKestrin& settings) {
  std::set<std::uint16_t> ports;
  for (const char* key : {"socks-port", "port", "redir-port", "tproxy-port"}) {
    if (auto port = port_value(clash.find(key))) ports.insert(*port);
  }
  if (auto controller = clash::parse_socket_address(IClashTemp::guard_server_ctrl(clash))) {
    ports.insert(controller->port);
  }
  if (settings.kestrin_socks_port) ports.insert(*settings.kestrin_socks_port);
  if (settings.kestrin_port) ports.insert(*settings.kestrin_port);
  return ports;
}

}  // namespace listener
