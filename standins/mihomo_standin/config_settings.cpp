/*
 * Builds the Settings value from the top level of a config. parse_settings starts from the
 * defaults in Settings, runs the section helpers and reads the plain options itself, each step
 * writing into the same object. The first error ends the parse and the half-filled object is
 * dropped, so the helpers need not undo anything. Several sections are kept as JSON, with default
 * values laid down first and the config's own values written over them.
 */
#include "mihomo_standin/config_sections.hpp"

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "mihomo_standin/ascii.hpp"
#include "mihomo_standin/config_fields.hpp"

namespace standin {
namespace {

using yaml::YamlValue;

// Gives a JSON array, or null when both the list and the fallback are empty. The status is written
// only on failure, so a later call that succeeds does not wipe out an earlier error.
boost::json::value cidr_list(const YamlValue& root, std::string_view key, std::vector<std::string> fallback,
                             Status& status) {
  auto list = read_strings(root, key);
  if (!list.ok()) {
    status = std::move(list).error();
    return nullptr;
  }
  // An empty list is treated like a missing one: both take the fallback.
  std::vector<std::string> items = list->empty() ? std::move(fallback) : std::move(*list);
  if (items.empty()) return nullptr;
  boost::json::array out;
  for (auto& item : items) out.emplace_back(item);
  return out;
}

Status parse_ports(const YamlValue& root, Settings& s) {
  struct Port {
    const char* key;
    int* field;
  };
  // Each key is paired with the field it fills, so one loop does the same check for all five
  // ports.
  for (Port port : {Port{"port", &s.port}, Port{"socks-port", &s.socks_port}, Port{"redir-port", &s.redir_port},
                    Port{"tproxy-port", &s.tproxy_port}, Port{"mixed-port", &s.mixed_port}}) {
    QN_CHECK(assign(root, port.key, *port.field));
    // The fields are plain ints, so a value such as 70000 arrives whole and can be refused and
    // quoted in the error. 0 is accepted.
    if (*port.field < 0 || *port.field > 65535) {
      return Error(fmt::format("invalid {}: {} is not a port number", port.key, *port.field));
    }
  }
  return {};
}

Status parse_controller(const YamlValue& root, Settings& s) {
  QN_CHECK(assign(root, "external-controller", s.external_controller));
  QN_CHECK(assign(root, "external-controller-unix", s.external_controller_unix));
  QN_CHECK(assign(root, "external-controller-pipe", s.external_controller_pipe));
  QN_CHECK(assign(root, "secret", s.secret));
  if (const YamlValue* cors = root.get("external-controller-cors"); cors && cors->is_mapping()) {
    QN_TRY(auto origins, read_strings(*cors, "allow-origins"));
    // An empty list leaves the origins already in Settings in place.
    if (!origins.empty()) s.cors_allow_origins = std::move(origins);
    QN_CHECK(assign(*cors, "allow-private-network", s.cors_allow_private_network));
  }
  if (const YamlValue* profile = root.get("profile"); profile && profile->is_mapping()) {
    QN_CHECK(assign(*profile, "store-selected", s.store_selected));
  }
  return {};
}

// Works in layers: the defaults, then each key of the section copied as it stands, then the
// checked forms of enable, stack and dns-hijack. The checked forms must come last, or the raw copy
// would overwrite them.
Status parse_tun(const YamlValue& root, Settings& s) {
  s.tun = default_tun();
  const YamlValue* tun = root.get("tun");
  if (!tun || tun->is_null()) return {};
  if (!tun->is_mapping()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into config.RawTun");
  for (const auto& entry : tun->as_mapping()) {
    s.tun[scalar_text(entry.key())] = to_json(entry.value);
  }
  QN_TRY(auto enable, read_bool(*tun, "enable"));
  // A tun section without "enable" counts as switched off, whatever the default says.
  s.tun["enable"] = enable.value_or(false);
  QN_TRY(auto stack, read_string(*tun, "stack"));
  if (stack) {
    // The shipped core adds "mips" to the upstream stacks; the client's own
    // template names it, so anything outside these four fails the parse.
    static const std::map<std::string, std::string> kStacks = {
        {"system", "System"}, {"gvisor", "gVisor"}, {"mixed", "Mixed"}, {"mips", "Mips"}};
    // The lookup ignores case and the table restores the spelling to report: "GVISOR" is stored as
    // "gVisor".
    auto it = kStacks.find(ascii_lower(*stack));
    if (it == kStacks.end()) return Error("invalid tun stack");
    s.tun["stack"] = it->second;
  }
  QN_TRY(auto hijack, read_strings(*tun, "dns-hijack"));
  // Tests for the key, not for an empty list, so that a written empty list replaces the default
  // while a missing key keeps it.
  if (tun->get("dns-hijack")) {
    std::sort(hijack.begin(), hijack.end());
    boost::json::array list;
    for (auto& item : hijack) list.emplace_back(item);
    s.tun["dns-hijack"] = std::move(list);
  }
  return {};
}

Status parse_dns(const YamlValue& root, Settings& s) {
  const YamlValue* dns = root.get("dns");
  if (!dns || !dns->is_mapping()) return {};
  QN_CHECK(assign(*dns, "enable", s.dns_enable));
  QN_TRY(auto nameservers, read_strings(*dns, "nameserver"));
  // The name servers are read only for this check and are not stored. With DNS switched off the
  // list may be empty.
  if (s.dns_enable && nameservers.empty()) {
    return Error("if DNS configuration is turned on, NameServer cannot be empty");
  }
  return {};
}

Status parse_geo(const YamlValue& root, Settings& s) {
  // The defaults go in first, so a config that names only one address keeps the other three.
  s.geox_url = {{"geo-ip", "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat"},
                {"mmdb", "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb"},
                {"asn", "https://github.com/xishang0128/geoip/releases/download/latest/GeoLite2-ASN.mmdb"},
                {"geo-site", "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat"}};
  if (const YamlValue* geox = root.get("geox-url"); geox && geox->is_mapping()) {
    // Two keys are spelled differently in the config and in the stored object: "geoip" becomes
    // "geo-ip" and "geosite" becomes "geo-site".
    for (auto [yaml_key, api_key] : {std::pair{"geoip", "geo-ip"}, std::pair{"mmdb", "mmdb"}, std::pair{"asn", "asn"},
                                     std::pair{"geosite", "geo-site"}}) {
      QN_TRY(auto url, read_string(*geox, yaml_key));
      if (url) s.geox_url[api_key] = *url;
    }
  }
  QN_CHECK(assign(root, "geo-auto-update", s.geo_auto_update));
  QN_CHECK(assign(root, "geodata-mode", s.geodata_mode));
  QN_CHECK(assign(root, "geo-update-interval", s.geo_update_interval));
  QN_CHECK(assign(root, "geodata-loader", s.geodata_loader));
  QN_CHECK(assign(root, "geosite-matcher", s.geosite_matcher));
  return {};
}

}  // namespace

// Each name takes one address or a list of them.
Status parse_hosts(const YamlValue& root, Settings& s) {
  const YamlValue* hosts = root.get("hosts");
  if (!hosts || hosts->is_null()) return {};
  if (!hosts->is_mapping()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into hosts");
  for (const auto& entry : hosts->as_mapping()) {
    // Names are lower-cased, so "Host" and "host" share one entry and their addresses are appended
    // in file order.
    const std::string name = ascii_lower(scalar_text(entry.key()));
    if (entry.value.is_sequence()) {
      for (const YamlValue& address : entry.value.as_sequence()) s.hosts[name].push_back(scalar_text(address));
    } else {
      s.hosts[name].push_back(scalar_text(entry.value));
    }
  }
  return {};
}

Result<Settings> parse_settings(const YamlValue& root) {
  Settings s;
  QN_CHECK(parse_ports(root, s));
  QN_CHECK(parse_hosts(root, s));
  QN_CHECK(assign(root, "allow-lan", s.allow_lan));
  QN_CHECK(assign(root, "bind-address", s.bind_address));
  // One status serves the three lists below and is checked once after them; if more than one
  // fails, the last error is the one reported.
  Status status;
  s.lan_allowed_ips = cidr_list(root, "lan-allowed-ips", {"0.0.0.0/0", "::/0"}, status);
  s.lan_disallowed_ips = cidr_list(root, "lan-disallowed-ips", {}, status);
  s.skip_auth_prefixes = cidr_list(root, "skip-auth-prefixes", {}, status);
  QN_CHECK(std::move(status));
  QN_TRY(auto users, read_strings(root, "authentication"));
  if (!users.empty()) {
    boost::json::array names;
    // Keeps the part before the first colon, so "bob:pw" is stored as "bob" and the password is
    // left out. Without a colon, find gives npos and the whole text is kept.
    for (const auto& user : users) names.emplace_back(user.substr(0, user.find(':')));
    s.authentication = std::move(names);
  }
  QN_CHECK(assign(root, "mode", s.mode));
  // Lower-cased before the check, so "Rule" is accepted and stored as "rule".
  s.mode = ascii_lower(s.mode);
  if (s.mode != "rule" && s.mode != "global" && s.mode != "direct") {
    return Error(fmt::format("yaml: unmarshal errors:\n  invalid mode: {}", s.mode));
  }
  // Read as text first, because the stored level is the parsed value; "info" is the starting
  // value.
  std::string level = "info";
  QN_CHECK(assign(root, "log-level", level));
  auto parsed_level = parse_level(ascii_lower(level));
  if (!parsed_level) return Error(fmt::format("yaml: unmarshal errors:\n  invalid log-level: {}", level));
  s.log_level = *parsed_level;
  QN_CHECK(assign(root, "ipv6", s.ipv6));
  QN_CHECK(assign(root, "unified-delay", s.unified_delay));
  QN_CHECK(assign(root, "tcp-concurrent", s.tcp_concurrent));
  QN_CHECK(assign(root, "find-process-mode", s.find_process_mode));
  QN_CHECK(assign(root, "interface-name", s.interface_name));
  QN_CHECK(assign(root, "routing-mark", s.routing_mark));
  QN_CHECK(assign(root, "inbound-tfo", s.inbound_tfo));
  QN_CHECK(assign(root, "inbound-mptcp", s.inbound_mptcp));
  QN_CHECK(assign(root, "ss-config", s.ss_config));
  QN_CHECK(assign(root, "vmess-config", s.vmess_config));
  QN_CHECK(assign(root, "global-client-fingerprint", s.global_client_fingerprint));
  QN_CHECK(assign(root, "global-ua", s.global_ua));
  QN_CHECK(assign(root, "etag-support", s.etag_support));
  QN_CHECK(assign(root, "disable-keep-alive", s.disable_keep_alive));
  QN_CHECK(assign(root, "keep-alive-idle", s.keep_alive_idle));
  QN_CHECK(assign(root, "keep-alive-interval", s.keep_alive_interval));
  if (const YamlValue* sniffer = root.get("sniffer"); sniffer && sniffer->is_mapping()) {
    QN_CHECK(assign(*sniffer, "enable", s.sniffing));
  }
  if (const YamlValue* tuic = root.get("tuic-server"); tuic && tuic->is_mapping()) {
    // The mapping check above is what lets as_object be called here.
    s.tuic_server = to_json(*tuic).as_object();
  }
  // Makes sure the object has an "enable" member, even when the config has no tuic-server section.
  if (!s.tuic_server.contains("enable")) s.tuic_server["enable"] = false;
  QN_CHECK(parse_controller(root, s));
  QN_CHECK(parse_tun(root, s));
  QN_CHECK(parse_dns(root, s));
  QN_CHECK(parse_geo(root, s));
  return s;
}

}  // namespace standin
