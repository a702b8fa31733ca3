/*
 * Turns a YAML proxy list into ProxySpec values and stops at the first bad entry. parse_proxy_list
 * walks the sequence, hands each item with its position to parse_proxy, and refuses a repeated
 * name. parse_proxy looks the type up in a fixed table, which also says whether a server and port
 * are demanded.
 */
#include "mihomo_standin/config_proxies.hpp"

#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "mihomo_standin/config_fields.hpp"

namespace standin {
namespace {

struct AdapterKind {
  std::string api_type;
  bool needs_server;
};

// Matches the exact lower-case key, so "SS" is not found. The pointer leads into a static map and
// stays valid; nullptr means an unknown type.
const AdapterKind* adapter_kind(std::string_view type) {
  static const std::map<std::string, AdapterKind, std::less<>> kKinds = {
      {"ss", {"Shadowsocks", true}},
      {"ssr", {"ShadowsocksR", true}},
      {"snell", {"Snell", true}},
      {"socks5", {"Socks5", true}},
      {"http", {"Http", true}},
      {"vmess", {"Vmess", true}},
      {"vless", {"Vless", true}},
      {"trojan", {"Trojan", true}},
      {"hysteria", {"Hysteria", true}},
      {"hysteria2", {"Hysteria2", true}},
      {"wireguard", {"WireGuard", false}},
      {"tuic", {"Tuic", true}},
      {"ssh", {"Ssh", true}},
      {"mieru", {"Mieru", true}},
      {"anytls", {"AnyTLS", true}},
      {"direct", {"Direct", false}},
      {"dns", {"Dns", false}},
      {"reject", {"Reject", false}},
  };
  auto it = kKinds.find(type);
  return it == kKinds.end() ? nullptr : &it->second;
}

Result<ProxySpec> parse_proxy(const yaml::YamlValue& item, std::size_t index) {
  auto fail = [&](std::string text) { return Error(fmt::format("proxy {}: {}", index, text)); };
  if (!item.is_mapping()) return fail("unsupport proxy type: ");
  QN_TRY(auto type, read_string(item, "type"));
  if (!type) return fail("missing type");
  const AdapterKind* kind = adapter_kind(*type);
  if (!kind) return fail("unsupport proxy type: " + *type);
  ProxySpec spec;
  spec.type = kind->api_type;
  QN_TRY(auto name, read_string(item, "name"));
  if (!name || name->empty()) return fail("missing name");
  spec.name = *name;
  // Server and port are only checked here, not stored in the spec. Port 0 passes, 65536 does not.
  if (kind->needs_server) {
    QN_TRY(auto server, read_string(item, "server"));
    if (!server || server->empty()) return fail("missing server");
    QN_TRY(auto port, read_int(item, "port"));
    if (!port) return fail("missing port");
    if (*port < 0 || *port > 65535) return fail(fmt::format("invalid port: {}", *port));
  }
  // The default depends on the type and must be set before assign, which may overwrite it from the
  // entry.
  spec.udp = kind->api_type == "Direct" || kind->api_type == "Dns";
  // Puts the entry's index in front of an error from assign, so the message tells which proxy is
  // at fault.
  auto checked = [&](Status status) { return status.ok() ? status : Status(fail(status.error().message())); };
  QN_CHECK(checked(assign(item, "udp", spec.udp)));
  QN_CHECK(checked(assign(item, "udp-over-tcp", spec.uot)));
  QN_CHECK(checked(assign(item, "xudp", spec.xudp)));
  QN_CHECK(checked(assign(item, "tfo", spec.tfo)));
  QN_CHECK(checked(assign(item, "mptcp", spec.mptcp)));
  QN_CHECK(checked(assign(item, "interface-name", spec.interface_name)));
  QN_CHECK(checked(assign(item, "dialer-proxy", spec.dialer_proxy)));
  QN_CHECK(checked(assign(item, "routing-mark", spec.routing_mark)));
  if (const yaml::YamlValue* smux = item.get("smux")) {
    bool enabled = false;
    if (smux->is_mapping()) QN_CHECK(checked(assign(*smux, "enabled", enabled)));
    spec.smux = enabled;
  }
  return spec;
}

}  // namespace

Result<std::vector<ProxySpec>> parse_proxy_list(const yaml::YamlValue* list) {
  std::vector<ProxySpec> out;
  // A missing or null list counts as no proxies, not as an error.
  if (!list || list->is_null()) return out;
  if (!list->is_sequence()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into []map[string]any");
  out.reserve(list->as_sequence().size());
  std::unordered_set<std::string> names;
  std::size_t index = 0;
  for (const auto& item : list->as_sequence()) {
    // The index counts from 0, so an error in the third entry reads "proxy 2".
    QN_TRY(auto spec, parse_proxy(item, index++));
    // The name is copied into the set before the spec is moved into the result.
    if (!names.insert(spec.name).second) {
      return Error(fmt::format("proxy {} is the duplicate name", spec.name));
    }
    out.push_back(std::move(spec));
  }
  return out;
}

}  // namespace standin
