#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/core_record.hpp"
#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"

namespace mihomo {

struct BrutalOption {
  bool enabled = false;
  std::optional<std::string> up;
  std::optional<std::string> down;
  static const record::Table<BrutalOption>& record_table();
};

struct MuxOption {
  std::optional<bool> padding;
  std::optional<BrutalOption> brutal;
  static const record::Table<MuxOption>& record_table();
};

// Download addresses of the core's geo databases.
struct GeoXUrl {
  std::string geo_ip;
  std::string mmdb;
  std::string asn;
  std::string geo_site;
  static const record::Table<GeoXUrl>& record_table();
};

// TUN device settings; the optional ones are reported only when set.
struct TunConfig {
  bool enable = false;
  std::string device;
  TunStack stack;
  std::vector<std::string> dns_hijack;
  bool auto_route = false;
  bool auto_detect_interface = false;
  std::optional<std::uint32_t> mtu;
  std::optional<bool> gso;
  std::optional<std::uint32_t> gso_max_size;
  std::optional<std::vector<std::string>> inet4_address;
  std::optional<std::vector<std::string>> inet6_address;
  std::optional<std::int64_t> iproute2_table_index;
  std::optional<std::int64_t> iproute2_rule_index;
  std::optional<bool> auto_redirect;
  std::optional<std::uint32_t> auto_redirect_input_mark;
  std::optional<std::uint32_t> auto_redirect_output_mark;
  std::optional<std::int64_t> auto_redirect_iproute2_fallback_rule_index;
  std::optional<std::vector<std::string>> loopback_address;
  std::optional<bool> strict_route;
  std::optional<std::vector<std::string>> route_address;
  std::optional<std::vector<std::string>> route_address_set;
  std::optional<std::vector<std::string>> route_exclude_address;
  std::optional<std::vector<std::string>> route_exclude_address_set;
  std::optional<std::vector<std::string>> include_interface;
  std::optional<std::vector<std::string>> exclude_interface;
  std::optional<std::vector<std::uint32_t>> include_uid;
  std::optional<std::vector<std::string>> include_uid_range;
  std::optional<std::vector<std::uint32_t>> exclude_uid;
  std::optional<std::vector<std::string>> exclude_uid_range;
  std::optional<std::vector<std::uint16_t>> exclude_src_port;
  std::optional<std::vector<std::string>> exclude_src_port_range;
  std::optional<std::vector<std::uint16_t>> exclude_dst_port;
  std::optional<std::vector<std::string>> exclude_dst_port_range;
  std::optional<std::vector<std::int64_t>> include_android_user;
  std::optional<std::vector<std::string>> include_package;
  std::optional<std::vector<std::string>> exclude_package;
  std::optional<std::vector<std::string>> include_mac_address;
  std::optional<std::vector<std::string>> exclude_mac_address;
  std::optional<bool> endpoint_independent_nat;
  std::optional<std::int64_t> udp_timeout;
  std::optional<bool> disable_icmp_forwarding;
  std::int64_t file_descriptor = 0;
  std::optional<std::vector<std::string>> inet4_route_address;
  std::optional<std::vector<std::string>> inet6_route_address;
  std::optional<std::vector<std::string>> inet4_route_exclude_address;
  std::optional<std::vector<std::string>> inet6_route_exclude_address;
  std::optional<bool> recvmsgx;
  std::optional<bool> sendmsgx;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<TunConfig>& record_table();
};

// The core's TUIC server settings.
struct TuicServer {
  bool enable = false;
  std::string listen;
  std::optional<std::vector<std::string>> token;
  std::optional<std::map<std::string, std::string>> users;
  std::optional<std::string> client_auth_type;
  std::optional<std::string> client_auth_cert;
  std::string certificate;
  std::string private_key;
  std::string ech_key;
  std::optional<std::string> congestion_controller;
  std::optional<std::int64_t> max_idle_time;
  std::optional<std::int64_t> authentication_timeout;
  std::optional<std::vector<std::string>> alpn;
  std::optional<std::int64_t> max_udp_relay_packet_size;
  std::optional<std::int64_t> max_datagram_frame_size;
  std::optional<std::int64_t> cwnd;
  std::optional<std::string> bbr_profile;
  std::optional<MuxOption> mux_option;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<TuicServer>& record_table();
};

// The core's running base configuration (GET /configs).
struct BaseConfig {
  std::uint16_t port = 0;
  std::uint16_t socks_port = 0;
  std::uint16_t redir_port = 0;
  std::uint16_t tproxy_port = 0;
  std::uint16_t mixed_port = 0;
  TunConfig tun;
  TuicServer tuic_server;
  std::string ss_config;
  std::string vmess_config;
  std::optional<std::vector<std::string>> authentication;
  std::optional<std::vector<std::string>> skip_auth_prefixes;
  std::optional<std::vector<std::string>> lan_allowed_ips;
  std::optional<std::vector<std::string>> lan_disallowed_ips;
  bool allow_lan = false;
  std::string bind_address;
  bool inbound_tfo = false;
  bool inbound_mptcp = false;
  ClashMode mode = ClashMode::rule;
  bool unified_delay = false;
  LogLevel log_level = LogLevel::INFO;
  bool ipv6 = false;
  std::string interface_name;
  std::int64_t routing_mark = 0;
  GeoXUrl geox_url;
  bool geo_auto_update = false;
  std::int64_t geo_update_interval = 0;
  bool geodata_mode = false;
  std::string geodata_loader;
  std::string geosite_matcher;
  bool tcp_concurrent = false;
  FindProcessMode find_process_mode = FindProcessMode::Off;
  bool sniffing = false;
  std::string global_ua;
  bool etag_support = false;
  std::int64_t keep_alive_interval = 0;
  std::int64_t keep_alive_idle = 0;
  bool disable_keep_alive = false;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<BaseConfig>& record_table();
};

}  // namespace mihomo
