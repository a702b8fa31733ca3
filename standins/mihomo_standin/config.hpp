#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "error/result.hpp"
#include "mihomo_standin/log.hpp"

namespace standin {

struct ProxySpec {
  std::string name;
  std::string type;  // the API's adapter type, e.g. "Shadowsocks"
  bool udp = false;
  bool uot = false;
  bool xudp = false;
  bool tfo = false;
  bool mptcp = false;
  bool smux = false;
  std::string interface_name;
  std::string dialer_proxy;
  int routing_mark = 0;
};

enum class GroupType { selector, url_test, fallback, load_balance, relay };

struct GroupSpec {
  std::string name;
  GroupType type = GroupType::selector;
  std::vector<std::string> proxies;
  std::vector<std::string> use;
  std::string url;  // empty: the default test URL or the first provider's
  int interval = 0;
  int timeout = 5000;
  bool lazy = true;
  int tolerance = 0;
  int max_failed_times = 5;
  std::string strategy = "consistent-hashing";
  std::string expected_status = "*";
  std::string filter;
  std::string exclude_filter;
  std::string exclude_type;  // adapter type names separated by '|', any letter case
  bool hidden = false;
  std::string icon;
  bool disable_udp = false;
};

struct HealthCheckSpec {
  bool enable = false;
  std::string url;
  int interval = 0;
  int timeout = 5000;
  bool lazy = true;
  std::string expected_status = "*";
};

enum class Vehicle { http, file, inline_payload };

struct ProxyProviderSpec {
  std::string name;
  Vehicle vehicle = Vehicle::file;
  std::string url;
  std::filesystem::path path;  // absolute
  int interval = 0;
  std::string filter;
  std::string exclude_filter;
  HealthCheckSpec health_check;
  std::vector<ProxySpec> payload;  // inline providers
};

struct RuleProviderSpec {
  std::string name;
  std::string behavior;  // Domain, IPCIDR, Classical
  std::string format;    // YamlRule, TextRule, MrsRule; "" for inline
  Vehicle vehicle = Vehicle::file;
  std::string url;
  std::filesystem::path path;
  int interval = 0;
  std::vector<std::string> payload;
};

struct RuleSpec {
  std::string type;  // the API's rule type, e.g. "DomainSuffix"
  std::string payload;
  std::string target;
  std::vector<std::string> params;
};

// The general part of a config: what /configs shows and PATCH changes.
struct Settings {
  int port = 0;
  int socks_port = 0;
  int redir_port = 0;
  int tproxy_port = 0;
  int mixed_port = 0;
  bool allow_lan = false;
  std::string bind_address = "*";
  boost::json::value lan_allowed_ips;
  boost::json::value lan_disallowed_ips;
  boost::json::value skip_auth_prefixes;
  boost::json::value authentication;  // user names only
  std::string mode = "rule";
  Level log_level = Level::info;
  bool ipv6 = true;
  bool unified_delay = false;
  bool tcp_concurrent = false;
  bool sniffing = false;
  std::string find_process_mode = "strict";
  std::string interface_name;
  int routing_mark = 0;
  bool inbound_tfo = false;
  bool inbound_mptcp = false;
  std::string ss_config;
  std::string vmess_config;
  std::string external_controller;
  std::string external_controller_unix;
  std::string external_controller_pipe;
  std::string secret;
  std::vector<std::string> cors_allow_origins{"*"};
  bool cors_allow_private_network = true;
  bool store_selected = true;
  bool dns_enable = false;
  boost::json::object tun;
  boost::json::object tuic_server;
  boost::json::object geox_url;
  bool geo_auto_update = false;
  bool geodata_mode = false;
  int geo_update_interval = 24;
  std::string geodata_loader = "memconservative";
  std::string geosite_matcher = "succinct";
  std::string global_client_fingerprint;
  std::string global_ua = "clash.meta";
  bool etag_support = true;
  bool disable_keep_alive = false;
  int keep_alive_idle = 0;
  int keep_alive_interval = 0;
  // `hosts:`: a name and the addresses it resolves to, used before DNS.
  std::map<std::string, std::vector<std::string>> hosts;
};

struct CoreConfig {
  Settings settings;
  std::vector<ProxySpec> proxies;
  std::vector<GroupSpec> groups;
  std::vector<ProxyProviderSpec> proxy_providers;
  std::vector<RuleProviderSpec> rule_providers;
  std::vector<RuleSpec> rules;
};

inline constexpr std::string_view kDefaultTestUrl = "https://www.gstatic.com/generate_204";

// Parses and checks a config text the way the core does before applying it;
// relative paths resolve against `home`. The error text is the core's.
Result<CoreConfig> parse_config(std::string_view text, const std::filesystem::path& home);

// A config file's text; an empty file is an error, as in the core.
Result<std::string> read_config_file(const std::filesystem::path& path);

// The TUN object before any config: what /configs shows with no tun section.
boost::json::object default_tun();

}  // namespace standin
