#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "config/clash/clash.hpp"
#include "config/kestrin/kestrin.hpp"

namespace listener {

enum class Transport { Tcp, Udp };
std::string_view transport_name(Transport transport);

struct ProbeEntry {
  std::string label;
  std::uint16_t port = 0;
  boost::asio::ip::address address;
  Transport transport = Transport::Tcp;
};

struct Available {};
struct Conflict {
  std::uint16_t port = 0;
  Transport transport = Transport::Tcp;
};
struct Invalid {
  std::string message;
};
struct Indeterminate {
  std::string message;
};
using ListenerProbeOutcome = std::variant<Available, Conflict, Invalid, Indeterminate>;

// Binds every entry exclusively (TCP also listens), all at once, then
// closes them; the first failing entry decides. Blocking.
ListenerProbeOutcome probe_bindings(const std::vector<ProbeEntry>& entries);

// The ports a mixed-port fallback must not take: the template's other
// listeners, the controller's port and the client's own ports.
std::set<std::uint16_t> occupied_ports(const yaml::Mapping& clash, const IKestrin& settings);

}  // namespace listener
