#include "core/listener/listener_binding.hpp"

#include <charconv>

#include <fmt/format.h>

#include "config/listener_address.hpp"

namespace listener {

const record::EnumSpec<ListenerTransport>& record_enum(ListenerTransport) {
  static const record::EnumSpec<ListenerTransport> spec{
      {.name = "ListenerTransport", .module_path = "app_lib::core::listener"},
      {{ListenerTransport::Tcp, "tcp", {}, "Tcp"}, {ListenerTransport::Udp, "udp", {}, "Udp"}}};
  return spec;
}

std::string_view transport_name(ListenerTransport transport) {
  return transport == ListenerTransport::Tcp ? "TCP" : "UDP";
}

bool ListenerBinding::overlaps(const ListenerBinding& other) const {
  if (port != other.port || transport != other.transport || address.is_v4() != other.address.is_v4()) return false;
  return address == other.address || address.is_unspecified() || other.address.is_unspecified();
}

const std::vector<ProxyPortKey>& proxy_port_keys() {
  using T = ListenerTransport;
  static const std::vector<ProxyPortKey> keys = {
      {"mixed-port", "mixed", {T::Tcp, T::Udp}, true},
      {"socks-port", "socks", {T::Tcp, T::Udp}, true},
      {"port", "http", {T::Tcp}, true},
      {"redir-port", "redir", {T::Tcp}, false},
      {"tproxy-port", "tproxy", {T::Tcp, T::Udp}, false},
  };
  return keys;
}

std::optional<std::uint16_t> read_port_value(const yaml::YamlValue& value) {
  if (auto number = value.to_u64()) {
    if (*number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*number);
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.as_str();
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

Result<std::vector<ListenerBinding>> proxy_listeners(const yaml::Mapping& config) {
  QN_TRY(std::vector<boost::asio::ip::address> addresses, port::listener_bind_address(config));
  std::vector<ListenerBinding> bindings;
  for (const ProxyPortKey& row : proxy_port_keys()) {
    if (!row.gives_bindings) continue;
    const yaml::YamlValue* value = config.find(row.key);
    if (value == nullptr) continue;
    std::optional<std::uint16_t> port = read_port_value(*value);
    if (!port || *port == 0) return Error(fmt::format("{} must be an integer between 1 and 65535", row.key));
    for (const auto& address : addresses) {
      for (ListenerTransport transport : row.transports) {
        bindings.push_back(ListenerBinding{std::string(row.label), *port, address, transport});
      }
    }
  }
  return bindings;
}

std::string socket_address_text(const ListenerBinding& binding) {
  if (binding.address.is_v6()) return fmt::format("[{}]:{}", binding.address.to_string(), binding.port);
  return fmt::format("{}:{}", binding.address.to_string(), binding.port);
}

}  // namespace listener
