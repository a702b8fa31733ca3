#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "error/result.hpp"
#include "record/enum.hpp"
#include "yaml/value.hpp"

// The listeners a core configuration asks for, each as an address, port and
// transport the core will bind.
//
//   auto bindings = listener::proxy_listeners(config);  // mixed TCP, mixed UDP, ...
//   if (bindings.ok() && (*bindings)[0].overlaps((*bindings)[1])) ...
namespace listener {

enum class ListenerTransport : std::uint8_t { Tcp, Udp };
// "tcp" and "udp" in payloads.
const record::EnumSpec<ListenerTransport>& record_enum(ListenerTransport);
// "TCP" or "UDP", as messages and logs name it.
std::string_view transport_name(ListenerTransport transport);

struct ListenerBinding {
  // "mixed", "socks" or "http" from a configuration, "listener" for a probe.
  std::string label;
  std::uint16_t port = 0;
  boost::asio::ip::address address;
  ListenerTransport transport = ListenerTransport::Tcp;

  // Same port and transport, same family, and the same address or either
  // one the unspecified address of that family.
  bool overlaps(const ListenerBinding& other) const;
};

struct ProxyPortKey {
  std::string_view key;
  std::string_view label;
  std::vector<ListenerTransport> transports;
  bool gives_bindings;
};

// The proxy port keys of a core configuration, in their order.
const std::vector<ProxyPortKey>& proxy_port_keys();

// A port as a configuration may write it: a non-negative integer below
// 65536, or a text of decimal digits with one optional leading plus sign.
// 0 reads as 0.
std::optional<std::uint16_t> read_port_value(const yaml::YamlValue& value);

// The bindings of the mixed, SOCKS and HTTP ports on every bind address
// (port::listener_bind_address), transports within each address. Opens no
// socket. A bad port fails with "{key} must be an integer between 1 and
// 65535".
Result<std::vector<ListenerBinding>> proxy_listeners(const yaml::Mapping& config);

// 127.0.0.1:7897, [::1]:7897
std::string socket_address_text(const ListenerBinding& binding);

}  // namespace listener
