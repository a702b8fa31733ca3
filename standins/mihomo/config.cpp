/*
 * Turns the YAML configuration text into a checked CoreConfig, or into the first error met.
 * parse_config drives the section parsers in dependency order: groups are checked against proxies
 * and proxy providers, and rules against proxies, groups and rule providers. The parsers read from
 * one root mapping and report failure through Status or Result, with outer parsers adding the name
 * or index of the failing entry. Apart from constant tables no state survives a call, but provider
 * paths also depend on environment variables. read_config_file loads the text for callers that
 * start from a file.
 */
#include "mihomo/ascii.hpp"
#include "mihomo/config.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <boost/json/array.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <re2/re2.h>

#include "mihomo/config_fields.hpp"
#include "mihomo/config_proxies.hpp"
#include "mihomo/delay_test.hpp"
#include "mihomo/rules.hpp"
#include "mihomo/yaml_document.hpp"

namespace standin {
namespace {

namespace fs = std::filesystem;
using yaml::YamlValue;

// An unset variable is false, and so is any other text: "TRUE" and "T" count as true, "yes" and
// "on" do not.
bool env_true(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return false;
  std::string v = ascii_lower(value);
  return v == "1" || v == "t" || v == "true";
}

// Reports failure through status instead of the return value, so that several calls can be written
// as plain assignments and checked once afterwards. An empty list takes the fallback; if that is
// empty too, the result is JSON null, not an empty array.
boost::json::value cidr_list(const YamlValue& root, std::string_view key,
                             std::vector<std::string> fallback, Status& status) {
  auto list = read_strings(root, key);
  if (!list.ok()) {
    status = std::move(list).error();
    return nullptr;
  }
  std::vector<std::string> items = list->empty() ? std::move(fallback) : std::move(*list);
  if (items.empty()) return nullptr;
  boost::json::array out;
  for (auto& item : items) out.emplace_back(item);
  return out;
}

// Checks the ports in the order listed and stops at the first bad one. Both ends of the range are
// accepted, so 0 passes, while mixed-port 70000 gives "invalid mixed-port: 70000 is not a port
// number".
Status parse_ports(const YamlValue& root, Settings& s) {
  struct Port {
    const char* key;
    int* field;
  };
  for (Port port : {Port{"port", &s.port}, Port{"socks-port", &s.socks_port},
                    Port{"redir-port", &s.redir_port}, Port{"tproxy-port", &s.tproxy_port},
                    Port{"mixed-port", &s.mixed_port}}) {
    QN_CHECK(assign(root, port.key, *port.field));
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
    // An empty list leaves the default origins in place.
    if (!origins.empty()) s.cors_allow_origins = std::move(origins);
    QN_CHECK(assign(*cors, "allow-private-network", s.cors_allow_private_network));
  }
  if (const YamlValue* profile = root.get("profile"); profile && profile->is_mapping()) {
    QN_CHECK(assign(*profile, "store-selected", s.store_selected));
  }
  return {};
}

// Overlays the user's tun mapping on the defaults, then rewrites the keys that need a fixed form.
// A missing or null section leaves the defaults alone; any other value that is not a mapping is an
// error.
Status parse_tun(const YamlValue& root, Settings& s) {
  s.tun = default_tun();
  const YamlValue* tun = root.get("tun");
  if (!tun || tun->is_null()) return {};
  if (!tun->is_mapping()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into config.RawTun");
  // Copies every entry as it stands, including keys not known here, so they stay visible in the
  // settings. This has to come before the steps below, which replace the raw enable, stack and
  // dns-hijack values with normalised ones.
  for (const auto& entry : tun->as_mapping()) {
    s.tun[scalar_text(entry.key())] = to_json(entry.value);
  }
  QN_TRY(auto enable, read_bool(*tun, "enable"));
  // A tun section without enable is therefore off, even if it sets other keys.
  s.tun["enable"] = enable.value_or(false);
  QN_TRY(auto stack, read_string(*tun, "stack"));
  if (stack) {
    // The core knows these three stacks only; anything else fails the parse.
    static const std::map<std::string, std::string> kStacks = {
        {"system", "System"}, {"gvisor", "gVisor"}, {"mixed", "Mixed"}};
    // The lookup ignores case and stores the canonical spelling: "GVISOR" in the file becomes
    // "gVisor".
    auto it = kStacks.find(ascii_lower(*stack));
    if (it == kStacks.end()) return Error("invalid tun stack");
    s.tun["stack"] = it->second;
  }
  QN_TRY(auto hijack, read_strings(*tun, "dns-hijack"));
  // Tests for the key itself, so a list written as empty replaces the default entry, while an
  // absent key keeps it. Sorting makes the stored order independent of the order in the file.
  if (tun->get("dns-hijack")) {
    std::sort(hijack.begin(), hijack.end());
    boost::json::array list;
    for (auto& item : hijack) list.emplace_back(item);
    s.tun["dns-hijack"] = std::move(list);
  }
  return {};
}

// Keeps only the enable flag. The nameservers are read for the check below and then dropped.
Status parse_dns(const YamlValue& root, Settings& s) {
  const YamlValue* dns = root.get("dns");
  if (!dns || !dns->is_mapping()) return {};
  QN_CHECK(assign(*dns, "enable", s.dns_enable));
  QN_TRY(auto nameservers, read_strings(*dns, "nameserver"));
  if (s.dns_enable && nameservers.empty()) {
    return Error("if DNS configuration is turned on, NameServer cannot be empty");
  }
  return {};
}

// Fills in the default database URLs first and then replaces them one by one, so a user may
// override a single URL and keep the other three.
Status parse_geo(const YamlValue& root, Settings& s) {
  s.geox_url = {{"geo-ip", "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat"},
                {"mmdb", "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb"},
                {"asn", "https://github.com/xishang0128/geoip/releases/download/latest/GeoLite2-ASN.mmdb"},
                {"geo-site", "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat"}};
  if (const YamlValue* geox = root.get("geox-url"); geox && geox->is_mapping()) {
    // The file and the API spell two of the keys differently: "geoip" is stored as "geo-ip" and
    // "geosite" as "geo-site".
    for (auto [yaml_key, api_key] : {std::pair{"geoip", "geo-ip"}, std::pair{"mmdb", "mmdb"},
                                     std::pair{"asn", "asn"}, std::pair{"geosite", "geo-site"}}) {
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

// Reads the general settings and then passes the same object through the controller, tun, dns and
// geo parsers. Any failure discards the partly filled Settings.
Result<Settings> parse_settings(const YamlValue& root) {
  Settings s;
  QN_CHECK(parse_ports(root, s));
  QN_CHECK(assign(root, "allow-lan", s.allow_lan));
  QN_CHECK(assign(root, "bind-address", s.bind_address));
  Status status;
  s.lan_allowed_ips = cidr_list(root, "lan-allowed-ips", {"0.0.0.0/0", "::/0"}, status);
  s.lan_disallowed_ips = cidr_list(root, "lan-disallowed-ips", {}, status);
  s.skip_auth_prefixes = cidr_list(root, "skip-auth-prefixes", {}, status);
  // The calls above write to status only on failure, so a later success cannot hide an earlier
  // error. With several failures the last one is reported.
  QN_CHECK(std::move(status));
  QN_TRY(auto users, read_strings(root, "authentication"));
  if (!users.empty()) {
    boost::json::array names;
    // Keeps only the part before the first colon: "user:pass" becomes "user". Without a colon find
    // returns npos, and the whole entry is kept.
    for (const auto& user : users) names.emplace_back(user.substr(0, user.find(':')));
    s.authentication = std::move(names);
  }
  QN_CHECK(assign(root, "mode", s.mode));
  // Lower-cased before the comparison and stored that way, so "Rule" is accepted and later readers
  // see "rule".
  s.mode = ascii_lower(s.mode);
  if (s.mode != "rule" && s.mode != "global" && s.mode != "direct") {
    return Error(fmt::format("yaml: unmarshal errors:\n  invalid mode: {}", s.mode));
  }
  std::string level = "info";
  QN_CHECK(assign(root, "log-level", level));
  auto parsed_level = parse_level(ascii_lower(level));
  // The level is matched without regard to case, but the message quotes it as the user wrote it.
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
    s.tuic_server = to_json(*tuic).as_object();
  }
  // Guarantees that the key is present, whether the section was missing or merely left it out.
  if (!s.tuic_server.contains("enable")) s.tuic_server["enable"] = false;
  QN_CHECK(parse_controller(root, s));
  QN_CHECK(parse_tun(root, s));
  QN_CHECK(parse_dns(root, s));
  QN_CHECK(parse_geo(root, s));
  return s;
}

// MD5 yields 16 bytes, so the result is 32 lower-case hex digits. It serves as a file name here,
// which needs a stable value for the same text.
std::string md5_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// Compares whole path components by text alone, so the path need not exist yet. With home
// /srv/core, the path /srv/core/x/../y is relative "y" and inside, while /srv/core2/y is
// "../core2/y" and outside. The home itself gives "." and counts as inside. The relative path is
// empty when no relation can be formed, for example between an absolute and a relative path.
bool is_subpath(const fs::path& path, const fs::path& home) {
  auto rel = path.lexically_normal().lexically_relative(home.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// Providers' own files must stay inside the home unless the user opted out.
Status check_safe_path(const fs::path& path, const fs::path& home) {
  if (env_true("SKIP_SAFE_PATH_CHECK") || is_subpath(path, home)) return {};
  // SAFE_PATHS lists further allowed directories separated by colons. Empty entries, as in
  // "/a::/b", are skipped.
  if (const char* safe = std::getenv("SAFE_PATHS")) {
    std::string_view list = safe;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string_view::npos) end = list.size();
      std::string dir(list.substr(start, end - start));
      if (!dir.empty() && is_subpath(path, dir)) return {};
      start = end + 1;
    }
  }
  return Error(fmt::format("path is not subpath of home directory: {}", path.string()));
}

// A missing type is treated as an empty string and so ends in the error, with nothing after the
// colon.
Result<Vehicle> parse_vehicle(const YamlValue& item) {
  QN_TRY(auto type, read_string(item, "type"));
  std::string t = type.value_or("");
  if (t == "http") return Vehicle::http;
  if (t == "file") return Vehicle::file;
  if (t == "inline") return Vehicle::inline_payload;
  return Error(fmt::format("unsupport vehicle type: {}", t));
}

// Decides where a provider's content lives on disk. An inline provider has no file and gets an
// empty path, and a file provider must name one. An http provider may leave the path out, in which
// case the name is derived from its URL.
Result<fs::path> provider_path(const YamlValue& item, Vehicle vehicle, std::string_view kind,
                               const std::string& url, const fs::path& home) {
  QN_TRY(auto path, read_string(item, "path"));
  if (vehicle == Vehicle::inline_payload) return fs::path();
  if (!path || path->empty()) {
    if (vehicle == Vehicle::file) return Error("missing path");
    // The same URL maps to the same file on every run, for example home/rules/ followed by 32 hex
    // digits. Two http providers of one kind that share a URL and name no path share this file.
    return home / kind / md5_hex(url);
  }
  // Relative paths are resolved against the home, not the working directory.
  fs::path resolved = fs::path(*path).is_absolute() ? fs::path(*path) : home / *path;
  if (vehicle == Vehicle::http) QN_CHECK(check_safe_path(resolved, home));
  return resolved.lexically_normal();
}

// A filter holds one or more patterns separated by backticks, and each is compiled on its own, so
// "HK`JP(" fails because of its second part. An empty filter skips the loop. Quiet keeps RE2 from
// logging bad patterns, since the error is returned instead.
Status check_filter(const std::string& filter) {
  std::size_t start = 0;
  while (start <= filter.size() && !filter.empty()) {
    std::size_t end = filter.find('`', start);
    if (end == std::string::npos) end = filter.size();
    re2::RE2 re(filter.substr(start, end - start), re2::RE2::Quiet);
    if (!re.ok()) return Error(fmt::format("error parsing regexp: {}", re.error()));
    start = end + 1;
  }
  return {};
}

// The returned messages leave out the provider's name, which parse_proxy_providers adds.
Result<ProxyProviderSpec> parse_proxy_provider(const std::string& name, const YamlValue& item,
                                               const fs::path& home) {
  ProxyProviderSpec spec;
  spec.name = name;
  if (name == "default") return Error("can not defined a provider called `default`");
  // The same text that parse_vehicle produces for a missing type, so an entry that is not a
  // mapping reads as one without a type.
  if (!item.is_mapping()) return Error("unsupport vehicle type: ");
  QN_TRY(spec.vehicle, parse_vehicle(item));
  QN_CHECK(assign(item, "url", spec.url));
  QN_CHECK(assign(item, "interval", spec.interval));
  QN_CHECK(assign(item, "filter", spec.filter));
  QN_CHECK(assign(item, "exclude-filter", spec.exclude_filter));
  QN_CHECK(check_filter(spec.filter));
  QN_CHECK(check_filter(spec.exclude_filter));
  if (spec.vehicle == Vehicle::http && spec.url.empty()) return Error("missing url");
  // The url has to be read before this call, because the default path is a hash of it.
  QN_TRY(spec.path, provider_path(item, spec.vehicle, "proxies", spec.url, home));
  if (const YamlValue* hc = item.get("health-check"); hc && hc->is_mapping()) {
    HealthCheckSpec& h = spec.health_check;
    QN_CHECK(assign(*hc, "enable", h.enable));
    QN_CHECK(assign(*hc, "url", h.url));
    QN_CHECK(assign(*hc, "interval", h.interval));
    QN_CHECK(assign(*hc, "timeout", h.timeout));
    QN_CHECK(assign(*hc, "lazy", h.lazy));
    QN_CHECK(assign(*hc, "expected-status", h.expected_status));
    // An enabled check never keeps a zero interval, even one written out in the file; a disabled
    // check may.
    if (h.enable && h.interval == 0) h.interval = 300;
    if (h.expected_status.empty()) h.expected_status = "*";
    if (!parse_expected_status(h.expected_status)) return Error("expected status is invalid");
  }
  // The payload is read only for inline providers; for the other kinds the key is ignored.
  if (spec.vehicle == Vehicle::inline_payload) {
    QN_TRY(spec.payload, parse_proxy_list(item.get("payload")));
  }
  return spec;
}

// A missing section, or one that is not a mapping, counts as no providers. The first bad entry
// fails the whole parse.
Result<std::vector<ProxyProviderSpec>> parse_proxy_providers(const YamlValue& root, const fs::path& home) {
  std::vector<ProxyProviderSpec> out;
  const YamlValue* providers = root.get("proxy-providers");
  if (!providers || !providers->is_mapping()) return out;
  for (const auto& entry : providers->as_mapping()) {
    std::string name = scalar_text(entry.key());
    auto spec = parse_proxy_provider(name, entry.value, home);
    if (!spec.ok()) {
      return Error(fmt::format("parse proxy provider {} error: {}", name, spec.error().message()));
    }
    out.push_back(std::move(*spec));
  }
  return out;
}

Result<GroupType> group_type(const std::string& type) {
  if (type == "select") return GroupType::selector;
  if (type == "url-test") return GroupType::url_test;
  if (type == "fallback") return GroupType::fallback;
  if (type == "load-balance") return GroupType::load_balance;
  if (type == "relay") return GroupType::relay;
  return Error(fmt::format("unsupported type: {}", type));
}

// Copies the plain keys without judging them. The name, the type and the include-all switches, as
// well as the checks on members, filters and status, are left to parse_groups.
Status read_group_keys(const YamlValue& item, GroupSpec& g) {
  QN_TRY(g.proxies, read_strings(item, "proxies"));
  QN_TRY(g.use, read_strings(item, "use"));
  QN_CHECK(assign(item, "url", g.url));
  QN_CHECK(assign(item, "interval", g.interval));
  QN_CHECK(assign(item, "timeout", g.timeout));
  QN_CHECK(assign(item, "lazy", g.lazy));
  QN_CHECK(assign(item, "tolerance", g.tolerance));
  QN_CHECK(assign(item, "max-failed-times", g.max_failed_times));
  QN_CHECK(assign(item, "strategy", g.strategy));
  QN_CHECK(assign(item, "expected-status", g.expected_status));
  QN_CHECK(assign(item, "filter", g.filter));
  QN_CHECK(assign(item, "exclude-filter", g.exclude_filter));
  QN_CHECK(assign(item, "hidden", g.hidden));
  QN_CHECK(assign(item, "icon", g.icon));
  QN_CHECK(assign(item, "disable-udp", g.disable_udp));
  // An empty status becomes "*" here, so parse_groups has a value to validate.
  if (g.expected_status.empty()) g.expected_status = "*";
  return {};
}

// Every group named and no group reachable from itself through `proxies`.
Status check_group_graph(const YamlValue* groups) {
  // Works on the names listed under `proxies`; members that are not groups are ignored when edges
  // are counted. The include-all switches add plain proxies only, so they cannot create a loop
  // that this misses.
  std::unordered_map<std::string, std::vector<std::string>> edges;
  std::vector<std::string> names;
  std::size_t index = 0;
  for (const auto& item : groups->as_sequence()) {
    if (!item.is_mapping()) return Error(fmt::format("proxy group {}: missing name", index));
    QN_TRY(auto name, read_string(item, "name"));
    if (!name || name->empty()) return Error(fmt::format("proxy group {}: missing name", index));
    QN_TRY(auto members, read_strings(item, "proxies"));
    edges[*name] = std::move(members);
    names.push_back(*name);
    ++index;
  }
  // Kahn's algorithm over group-to-group edges; what remains is a loop.
  std::unordered_map<std::string, int> incoming;
  // Every group needs an entry, even with a count of zero, because presence in this map is also
  // what marks a name as a group.
  for (const auto& name : names) incoming.emplace(name, 0);
  for (const auto& [name, members] : edges) {
    for (const auto& m : members) {
      // A member listed twice is counted twice here and taken off twice below, so the count still
      // reaches zero.
      if (incoming.count(m)) ++incoming[m];
    }
  }
  std::vector<std::string> ready;
  for (const auto& [name, count] : incoming) {
    if (count == 0) ready.push_back(name);
  }
  // Removes groups that no remaining group refers to, which may free their members in turn. With
  // a: [b], b: [a] and c: [a] the counts are a=2, b=1, c=0. Removing c lowers a to 1, nothing else
  // becomes ready, and a and b are left as the loop.
  while (!ready.empty()) {
    std::string name = ready.back();
    ready.pop_back();
    incoming.erase(name);
    for (const auto& m : edges[name]) {
      auto it = incoming.find(m);
      if (it != incoming.end() && --it->second == 0) ready.push_back(m);
    }
  }
  if (incoming.empty()) return {};
  std::vector<std::string> loop;
  // Walks names and not the map, so the message lists the groups in file order. Groups reached
  // only from a loop also remain and are listed with it.
  for (const auto& name : names) {
    if (incoming.count(name)) loop.push_back(name);
  }
  return Error(fmt::format("loop is detected in ProxyGroup, please check following ProxyGroups: [{}]",
                           fmt::join(loop, " ")));
}

// Builds the groups in file order and resolves each name they refer to. A missing or null section
// gives no groups, but any other value that is not a sequence is an error.
Result<std::vector<GroupSpec>> parse_groups(const YamlValue& root, const std::vector<ProxySpec>& proxies,
                                            const std::vector<ProxyProviderSpec>& providers) {
  std::vector<GroupSpec> out;
  const YamlValue* groups = root.get("proxy-groups");
  if (!groups || groups->is_null()) return out;
  if (!groups->is_sequence()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into []map[string]any");
  // Must come first: it proves that every item is a mapping with a name, and the dereferences of
  // item.get("name") below rely on that.
  QN_CHECK(check_group_graph(groups));
  std::unordered_set<std::string> known = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"};
  for (const auto& p : proxies) known.insert(p.name);
  std::unordered_set<std::string> group_names;
  // Gathers all group names before any group is parsed, so a group may list one that is defined
  // further down.
  for (const auto& item : groups->as_sequence()) group_names.insert(scalar_text(*item.get("name")));
  std::unordered_set<std::string> provider_names;
  for (const auto& p : providers) provider_names.insert(p.name);
  std::unordered_set<std::string> seen;
  std::size_t index = 0;
  for (const auto& item : groups->as_sequence()) {
    GroupSpec g;
    g.name = scalar_text(*item.get("name"));
    auto fail = [&](std::string text) { return Error(fmt::format("proxy group[{}]: {}", index, text)); };
    auto checked = read_group_keys(item, g);
    if (!checked.ok()) return fail(checked.error().message());
    QN_TRY(auto include_all, read_bool(item, "include-all"));
    QN_TRY(auto all_proxies, read_bool(item, "include-all-proxies"));
    QN_TRY(auto all_providers, read_bool(item, "include-all-providers"));
    // Added before the check for an empty group, so a group with only include-all is valid as long
    // as there is something to include.
    if (include_all.value_or(false) || all_proxies.value_or(false)) {
      for (const auto& p : proxies) g.proxies.push_back(p.name);
    }
    if (include_all.value_or(false) || all_providers.value_or(false)) {
      for (const auto& p : providers) g.use.push_back(p.name);
    }
    if (g.proxies.empty() && g.use.empty()) return fail(g.name + ": `use` or `proxies` missing");
    for (const auto& member : g.proxies) {
      if (!known.count(member) && !group_names.count(member)) {
        return fail(fmt::format("{}: '{}' not found", g.name, member));
      }
    }
    for (const auto& provider : g.use) {
      if (!provider_names.count(provider)) return fail(fmt::format("{}: '{}' not found", g.name, provider));
    }
    QN_TRY(auto type, read_string(item, "type"));
    auto kind = group_type(type.value_or(""));
    if (!kind.ok()) return fail(kind.error().message());
    g.type = *kind;
    if (!parse_expected_status(g.expected_status)) return fail(g.name + ": expected status is invalid");
    if (auto filter = check_filter(g.filter); !filter.ok()) return fail(filter.error().message());
    if (auto filter = check_filter(g.exclude_filter); !filter.ok()) return fail(filter.error().message());
    bool tested = g.type == GroupType::url_test || g.type == GroupType::fallback ||
                  g.type == GroupType::load_balance;
    // Only tested groups with members of their own get the 300 default. An interval of 0 written
    // in the file stays 0, and so does that of a group fed by providers alone.
    if (tested && g.interval == 0 && !g.proxies.empty() && !item.get("interval")) g.interval = 300;
    // A group may not take the name of a built-in, a proxy or an earlier group, as members and
    // rule targets are looked up by bare name.
    if (known.count(g.name) || !seen.insert(g.name).second) {
      return Error(fmt::format("proxy group {}: the duplicate name", g.name));
    }
    out.push_back(std::move(g));
    ++index;
  }
  return out;
}

// Like the proxy provider parser, but with a behavior, which is required, and a format. Both are
// stored under display names, so "ipcidr" becomes "IPCIDR" and "text" becomes "TextRule".
Result<RuleProviderSpec> parse_rule_provider(const std::string& name, const YamlValue& item,
                                             const fs::path& home) {
  RuleProviderSpec spec;
  spec.name = name;
  if (!item.is_mapping()) return Error("unsupport vehicle type: ");
  QN_TRY(spec.vehicle, parse_vehicle(item));
  QN_TRY(auto behavior, read_string(item, "behavior"));
  std::string b = behavior.value_or("");
  if (b == "domain") spec.behavior = "Domain";
  else if (b == "ipcidr") spec.behavior = "IPCIDR";
  else if (b == "classical") spec.behavior = "Classical";
  else return Error(fmt::format("unsupported behavior type: {}", b));
  QN_TRY(auto format, read_string(item, "format"));
  std::string f = format.value_or("yaml");
  // Inline comes first in this chain, so for an inline provider the format key has no effect, not
  // even when its value is unknown.
  if (spec.vehicle == Vehicle::inline_payload) spec.format = "";
  else if (f == "yaml") spec.format = "YamlRule";
  else if (f == "text") spec.format = "TextRule";
  else if (f == "mrs") spec.format = "MrsRule";
  else return Error(fmt::format("unsupported format type: {}", f));
  QN_CHECK(assign(item, "url", spec.url));
  QN_CHECK(assign(item, "interval", spec.interval));
  if (spec.vehicle == Vehicle::http && spec.url.empty()) return Error("missing url");
  QN_TRY(spec.path, provider_path(item, spec.vehicle, "rules", spec.url, home));
  if (spec.vehicle == Vehicle::inline_payload) {
    QN_TRY(spec.payload, read_strings(item, "payload"));
  }
  return spec;
}

Result<std::vector<RuleProviderSpec>> parse_rule_providers(const YamlValue& root, const fs::path& home) {
  std::vector<RuleProviderSpec> out;
  const YamlValue* providers = root.get("rule-providers");
  if (!providers || !providers->is_mapping()) return out;
  for (const auto& entry : providers->as_mapping()) {
    std::string name = scalar_text(entry.key());
    auto spec = parse_rule_provider(name, entry.value, home);
    if (!spec.ok()) return Error(fmt::format("parse rule provider {} error: {}", name, spec.error().message()));
    out.push_back(std::move(*spec));
  }
  return out;
}

// Strips spaces and tabs only; text made up of nothing else becomes an empty string.
std::string trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// Splits at commas outside parentheses, so a logic rule keeps its conditions in one piece:
// "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT" gives three parts. There is at least one part, since
// an empty line yields one empty string, and parse_rules depends on that when it reads parts[0].
std::vector<std::string> split_rule(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '(') ++depth;
    if (line[i] == ')') --depth;
    if (line[i] == ',' && depth == 0) {
      parts.push_back(trim(std::string_view(line).substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trim(std::string_view(line).substr(start)));
  return parts;
}

// Turns each line into a RuleSpec and checks that what it names exists. Errors quote the
// zero-based index and the whole line.
Result<std::vector<RuleSpec>> parse_rules(const YamlValue& root, const std::unordered_set<std::string>& targets,
                                          const std::vector<RuleProviderSpec>& rule_providers) {
  QN_TRY(auto lines, read_strings(root, "rules"));
  std::unordered_set<std::string> sub_rules;
  if (const YamlValue* subs = root.get("sub-rules"); subs && subs->is_mapping()) {
    // Only the names are collected, to check the targets of SubRules lines.
    for (const auto& entry : subs->as_mapping()) sub_rules.insert(scalar_text(entry.key()));
  }
  std::vector<RuleSpec> out;
  std::unordered_set<std::string> sets;
  for (const auto& p : rule_providers) sets.insert(p.name);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto fail = [&](std::string text) { return Error(fmt::format("rules[{}] [{}] error: {}", i, lines[i], text)); };
    auto parts = split_rule(lines[i]);
    RuleSpec rule;
    std::string keyword = parts[0];
    if (keyword == "MATCH") {
      if (parts.size() < 2) return fail("format invalid");
      rule.target = parts[1];
    } else {
      if (parts.size() < 3) return fail("format invalid");
      rule.payload = parts[1];
      rule.target = parts[2];
      rule.params.assign(parts.begin() + 3, parts.end());
    }
    auto type = rule_type_name(keyword);
    if (!type) return fail("unsupported rule type " + keyword);
    rule.type = *type;
    // The target of such a rule names an entry of sub-rules, not a proxy, so it is looked up in a
    // different set.
    if (rule.type == "SubRules") {
      if (!sub_rules.count(rule.target)) return fail(fmt::format("sub-rule [{}] not found", rule.target));
    } else if (!targets.count(rule.target)) {
      return fail(fmt::format("proxy [{}] not found", rule.target));
    }
    if (rule.type == "RuleSet" && !sets.count(rule.payload)) {
      return fail(fmt::format("rule set [{}] not found", rule.payload));
    }
    if (rule.type == "DomainRegex") {
      // Compiled only to reject a bad pattern now; the object is dropped and the rule keeps its
      // text.
      re2::RE2 re(rule.payload, re2::RE2::Quiet);
      if (!re.ok()) return fail(fmt::format("error parsing regexp: {}", re.error()));
    }
    out.push_back(std::move(rule));
  }
  return out;
}

}  // namespace

// Returns a fresh object on each call, so parse_tun can modify its copy freely.
boost::json::object default_tun() {
  return {{"enable", false},
          {"device", ""},
          {"stack", "gVisor"},
          {"dns-hijack", boost::json::array{"0.0.0.0:53"}},
          {"auto-route", true},
          {"auto-detect-interface", true},
          {"file-descriptor", 0}};
}

// Binary mode keeps the bytes as they are on disk. Any failure to open is reported as a missing
// file.
Result<std::string> read_config_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("open {}: no such file or directory", path.string()));
  std::ostringstream text;
  // Inserting an empty buffer sets failbit on the stream, but str() still works, so the size check
  // below catches that case.
  text << in.rdbuf();
  if (text.str().empty()) return Error(fmt::format("configuration file {} is empty", path.string()));
  return text.str();
}

// The order of the steps matters, since later ones take the results of earlier ones. home is used
// only to place provider files.
Result<CoreConfig> parse_config(std::string_view text, const fs::path& home) {
  QN_TRY(YamlValue root, read_document(text));
  // A document that parses to null is treated as an empty mapping, so the section parsers run on
  // it as if every key were absent.
  if (root.is_null()) root = yaml::Mapping();
  if (!root.is_mapping()) return Error("yaml: unmarshal errors:\n  cannot unmarshal into config.RawConfig");
  CoreConfig config;
  QN_TRY(config.settings, parse_settings(root));
  QN_TRY(config.proxies, parse_proxy_list(root.get("proxies")));
  QN_TRY(config.proxy_providers, parse_proxy_providers(root, home));
  QN_TRY(config.groups, parse_groups(root, config.proxies, config.proxy_providers));
  QN_TRY(config.rule_providers, parse_rule_providers(root, home));
  // Rules may target GLOBAL, which parse_groups does not count among the built-in members of a
  // group.
  std::unordered_set<std::string> targets = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"};
  for (const auto& p : config.proxies) targets.insert(p.name);
  for (const auto& g : config.groups) targets.insert(g.name);
  QN_TRY(config.rules, parse_rules(root, targets, config.rule_providers));
  return config;
}

}  // namespace standin
