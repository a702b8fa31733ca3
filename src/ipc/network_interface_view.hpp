#pragma once

#include <optional>
#include <string>
#include <vector>

#include "declare/registry.hpp"
#include "json/codec.hpp"

namespace ipc {

// {"ip": "192.0.2.1"}
struct IpAddress {
  std::string ip;
};

// Externally tagged: {"V4": {"ip": ...}} or {"V6": {"ip": ...}}.
struct InterfaceAddress {
  bool v6 = false;
  IpAddress address;
};

// {"name", "addr", "mac_addr"} in this order; mac_addr null without one.
struct NetworkInterfaceView {
  std::string name;
  std::vector<InterfaceAddress> addr;
  std::optional<std::string> mac_addr;
};

}  // namespace ipc

namespace json {

template <>
struct Codec<ipc::NetworkInterfaceView> {
  static void write(Writer& w, const ipc::NetworkInterfaceView& v);
};

}  // namespace json

namespace declare {

template <>
struct Describe<ipc::IpAddress> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};
template <>
struct Describe<ipc::InterfaceAddress> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};
template <>
struct Describe<ipc::NetworkInterfaceView> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
