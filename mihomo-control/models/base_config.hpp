#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/record_table.hpp"

namespace mihomo {

struct BrutalOption {
  bool enabled = false;
  std::optional<std::string> up;
  std::optional<std::string> down;
};

struct MuxOption {
  std::optional<bool> padding;
  std::optional<BrutalOption> brutal;
};

// Download addresses of the core's geo databases.
struct GeoXUrl {
  std::string geo_ip;
  std::string mmdb;
  std::string asn;
  std::string geo_site;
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
};

// The core's TUIC server settings.
struct TuicServer {
  bool enable = false;
  std::string listen;
  std::optional<std::vector<std::string>> token;
  std::optional<std::map<std::string, std::string, std::less<>>> users;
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
};

// Tables: core keys (kebab-case) first, the front end's camelCase keys second.

template <>
struct RecordTable<BrutalOption> {
  static constexpr std::string_view kName = "BrutalOption";
  static constexpr auto kFields = std::make_tuple(
      field<&BrutalOption::enabled>("enabled"), field<&BrutalOption::up>("up", Absent::kSkipped),
      field<&BrutalOption::down>("down", Absent::kSkipped));
};

template <>
struct RecordTable<MuxOption> {
  static constexpr std::string_view kName = "MuxOption";
  static constexpr auto kFields =
      std::make_tuple(field<&MuxOption::padding>("padding", Absent::kSkipped),
                      field<&MuxOption::brutal>("brutal", Absent::kSkipped));
};

template <>
struct RecordTable<GeoXUrl> {
  static constexpr std::string_view kName = "GeoXUrl";
  static constexpr auto kFields = std::make_tuple(
      renamed<&GeoXUrl::geo_ip>("geo-ip", "geoIp"), field<&GeoXUrl::mmdb>("mmdb"),
      field<&GeoXUrl::asn>("asn"), renamed<&GeoXUrl::geo_site>("geo-site", "geoSite"));
};

template <>
struct RecordTable<TunConfig> {
  static constexpr std::string_view kName = "TunConfig";
  static constexpr auto kExtraMembers = &TunConfig::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&TunConfig::enable>("enable"), field<&TunConfig::device>("device"),
      field<&TunConfig::stack>("stack"), renamed<&TunConfig::dns_hijack>("dns-hijack", "dnsHijack"),
      renamed<&TunConfig::auto_route>("auto-route", "autoRoute"),
      renamed<&TunConfig::auto_detect_interface>("auto-detect-interface", "autoDetectInterface"),
      field<&TunConfig::mtu>("mtu", Absent::kSkipped),
      field<&TunConfig::gso>("gso", Absent::kSkipped),
      renamed<&TunConfig::gso_max_size>("gso-max-size", "gsoMaxSize", Absent::kSkipped),
      renamed<&TunConfig::inet4_address>("inet4-address", "inet4Address", Absent::kSkipped),
      renamed<&TunConfig::inet6_address>("inet6-address", "inet6Address", Absent::kSkipped),
      renamed<&TunConfig::iproute2_table_index>("iproute2-table-index", "iproute2TableIndex",
                                                Absent::kSkipped, Declared::kPlainNumber),
      renamed<&TunConfig::iproute2_rule_index>("iproute2-rule-index", "iproute2RuleIndex",
                                               Absent::kSkipped, Declared::kPlainNumber),
      renamed<&TunConfig::auto_redirect>("auto-redirect", "autoRedirect", Absent::kSkipped),
      renamed<&TunConfig::auto_redirect_input_mark>("auto-redirect-input-mark",
                                                    "autoRedirectInputMark", Absent::kSkipped),
      renamed<&TunConfig::auto_redirect_output_mark>("auto-redirect-output-mark",
                                                     "autoRedirectOutputMark", Absent::kSkipped),
      renamed<&TunConfig::auto_redirect_iproute2_fallback_rule_index>(
          "auto-redirect-iproute2-fallback-rule-index", "autoRedirectIproute2FallbackRuleIndex",
          Absent::kSkipped, Declared::kPlainNumber),
      renamed<&TunConfig::loopback_address>("loopback-address", "loopbackAddress",
                                            Absent::kSkipped),
      renamed<&TunConfig::strict_route>("strict-route", "strictRoute", Absent::kSkipped),
      renamed<&TunConfig::route_address>("route-address", "routeAddress", Absent::kSkipped),
      renamed<&TunConfig::route_address_set>("route-address-set", "routeAddressSet",
                                             Absent::kSkipped),
      renamed<&TunConfig::route_exclude_address>("route-exclude-address", "routeExcludeAddress",
                                                 Absent::kSkipped),
      renamed<&TunConfig::route_exclude_address_set>("route-exclude-address-set",
                                                     "routeExcludeAddressSet", Absent::kSkipped),
      renamed<&TunConfig::include_interface>("include-interface", "includeInterface",
                                             Absent::kSkipped),
      renamed<&TunConfig::exclude_interface>("exclude-interface", "excludeInterface",
                                             Absent::kSkipped),
      renamed<&TunConfig::include_uid>("include-uid", "includeUid", Absent::kSkipped),
      renamed<&TunConfig::include_uid_range>("include-uid-range", "includeUidRange",
                                             Absent::kSkipped),
      renamed<&TunConfig::exclude_uid>("exclude-uid", "excludeUid", Absent::kSkipped),
      renamed<&TunConfig::exclude_uid_range>("exclude-uid-range", "excludeUidRange",
                                             Absent::kSkipped),
      renamed<&TunConfig::exclude_src_port>("exclude-src-port", "excludeSrcPort", Absent::kSkipped),
      renamed<&TunConfig::exclude_src_port_range>("exclude-src-port-range", "excludeSrcPortRange",
                                                  Absent::kSkipped),
      renamed<&TunConfig::exclude_dst_port>("exclude-dst-port", "excludeDstPort", Absent::kSkipped),
      renamed<&TunConfig::exclude_dst_port_range>("exclude-dst-port-range", "excludeDstPortRange",
                                                  Absent::kSkipped),
      renamed<&TunConfig::include_android_user>("include-android-user", "includeAndroidUser",
                                                Absent::kSkipped, Declared::kPlainNumber),
      renamed<&TunConfig::include_package>("include-package", "includePackage", Absent::kSkipped),
      renamed<&TunConfig::exclude_package>("exclude-package", "excludePackage", Absent::kSkipped),
      renamed<&TunConfig::include_mac_address>("include-mac-address", "includeMacAddress",
                                               Absent::kSkipped),
      renamed<&TunConfig::exclude_mac_address>("exclude-mac-address", "excludeMacAddress",
                                               Absent::kSkipped),
      renamed<&TunConfig::endpoint_independent_nat>("endpoint-independent-nat",
                                                    "endpointIndependentNat", Absent::kSkipped),
      renamed<&TunConfig::udp_timeout>("udp-timeout", "udpTimeout", Absent::kSkipped),
      renamed<&TunConfig::disable_icmp_forwarding>("disable-icmp-forwarding",
                                                   "disableIcmpForwarding", Absent::kSkipped),
      renamed<&TunConfig::file_descriptor>("file-descriptor", "fileDescriptor", Absent::kNull,
                                           Declared::kPlainNumber),
      renamed<&TunConfig::inet4_route_address>("inet4-route-address", "inet4RouteAddress",
                                               Absent::kSkipped),
      renamed<&TunConfig::inet6_route_address>("inet6-route-address", "inet6RouteAddress",
                                               Absent::kSkipped),
      renamed<&TunConfig::inet4_route_exclude_address>(
          "inet4-route-exclude-address", "inet4RouteExcludeAddress", Absent::kSkipped),
      renamed<&TunConfig::inet6_route_exclude_address>(
          "inet6-route-exclude-address", "inet6RouteExcludeAddress", Absent::kSkipped),
      field<&TunConfig::recvmsgx>("recvmsgx", Absent::kSkipped),
      field<&TunConfig::sendmsgx>("sendmsgx", Absent::kSkipped));
};

template <>
struct RecordTable<TuicServer> {
  static constexpr std::string_view kName = "TuicServer";
  static constexpr auto kExtraMembers = &TuicServer::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&TuicServer::enable>("enable"), field<&TuicServer::listen>("listen"),
      field<&TuicServer::token>("token", Absent::kSkipped),
      field<&TuicServer::users>("users", Absent::kSkipped),
      renamed<&TuicServer::client_auth_type>("client-auth-type", "clientAuthType",
                                             Absent::kSkipped),
      renamed<&TuicServer::client_auth_cert>("client-auth-cert", "clientAuthCert",
                                             Absent::kSkipped),
      field<&TuicServer::certificate>("certificate"),
      renamed<&TuicServer::private_key>("private-key", "privateKey"),
      renamed<&TuicServer::ech_key>("ech-key", "echKey"),
      renamed<&TuicServer::congestion_controller>("congestion-controller", "congestionController",
                                                  Absent::kSkipped),
      renamed<&TuicServer::max_idle_time>("max-idle-time", "maxIdleTime", Absent::kSkipped,
                                          Declared::kPlainNumber),
      renamed<&TuicServer::authentication_timeout>("authentication-timeout",
                                                   "authenticationTimeout", Absent::kSkipped,
                                                   Declared::kPlainNumber),
      field<&TuicServer::alpn>("alpn", Absent::kSkipped),
      renamed<&TuicServer::max_udp_relay_packet_size>("max-udp-relay-packet-size",
                                                      "maxUdpRelayPacketSize", Absent::kSkipped,
                                                      Declared::kPlainNumber),
      renamed<&TuicServer::max_datagram_frame_size>("max-datagram-frame-size",
                                                    "maxDatagramFrameSize", Absent::kSkipped,
                                                    Declared::kPlainNumber),
      field<&TuicServer::cwnd>("cwnd", Absent::kSkipped, Declared::kPlainNumber),
      renamed<&TuicServer::bbr_profile>("bbr-profile", "bbrProfile", Absent::kSkipped),
      renamed<&TuicServer::mux_option>("mux-option", "muxOption", Absent::kSkipped));
};

template <>
struct RecordTable<BaseConfig> {
  static constexpr std::string_view kName = "BaseConfig";
  static constexpr auto kExtraMembers = &BaseConfig::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&BaseConfig::port>("port"), renamed<&BaseConfig::socks_port>("socks-port", "socksPort"),
      renamed<&BaseConfig::redir_port>("redir-port", "redirPort"),
      renamed<&BaseConfig::tproxy_port>("tproxy-port", "tproxyPort"),
      renamed<&BaseConfig::mixed_port>("mixed-port", "mixedPort"), field<&BaseConfig::tun>("tun"),
      renamed<&BaseConfig::tuic_server>("tuic-server", "tuicServer"),
      renamed<&BaseConfig::ss_config>("ss-config", "ssConfig"),
      renamed<&BaseConfig::vmess_config>("vmess-config", "vmessConfig"),
      field<&BaseConfig::authentication>("authentication"),
      renamed<&BaseConfig::skip_auth_prefixes>("skip-auth-prefixes", "skipAuthPrefixes"),
      renamed<&BaseConfig::lan_allowed_ips>("lan-allowed-ips", "lanAllowedIps"),
      renamed<&BaseConfig::lan_disallowed_ips>("lan-disallowed-ips", "lanDisallowedIps"),
      renamed<&BaseConfig::allow_lan>("allow-lan", "allowLan"),
      renamed<&BaseConfig::bind_address>("bind-address", "bindAddress"),
      renamed<&BaseConfig::inbound_tfo>("inbound-tfo", "inboundTfo"),
      renamed<&BaseConfig::inbound_mptcp>("inbound-mptcp", "inboundMptcp"),
      field<&BaseConfig::mode>("mode"),
      renamed<&BaseConfig::unified_delay>("unified-delay", "unifiedDelay"),
      renamed<&BaseConfig::log_level>("log-level", "logLevel"), field<&BaseConfig::ipv6>("ipv6"),
      renamed<&BaseConfig::interface_name>("interface-name", "interfaceName"),
      renamed<&BaseConfig::routing_mark>("routing-mark", "routingMark", Absent::kNull,
                                         Declared::kPlainNumber),
      renamed<&BaseConfig::geox_url>("geox-url", "geoxUrl"),
      renamed<&BaseConfig::geo_auto_update>("geo-auto-update", "geoAutoUpdate"),
      renamed<&BaseConfig::geo_update_interval>("geo-update-interval", "geoUpdateInterval",
                                                Absent::kNull, Declared::kPlainNumber),
      renamed<&BaseConfig::geodata_mode>("geodata-mode", "geodataMode"),
      renamed<&BaseConfig::geodata_loader>("geodata-loader", "geodataLoader"),
      renamed<&BaseConfig::geosite_matcher>("geosite-matcher", "geositeMatcher"),
      renamed<&BaseConfig::tcp_concurrent>("tcp-concurrent", "tcpConcurrent"),
      renamed<&BaseConfig::find_process_mode>("find-process-mode", "findProcessMode"),
      field<&BaseConfig::sniffing>("sniffing"),
      renamed<&BaseConfig::global_ua>("global-ua", "globalUa"),
      renamed<&BaseConfig::etag_support>("etag-support", "etagSupport"),
      renamed<&BaseConfig::keep_alive_interval>("keep-alive-interval", "keepAliveInterval",
                                                Absent::kNull, Declared::kPlainNumber),
      renamed<&BaseConfig::keep_alive_idle>("keep-alive-idle", "keepAliveIdle", Absent::kNull,
                                            Declared::kPlainNumber),
      renamed<&BaseConfig::disable_keep_alive>("disable-keep-alive", "disableKeepAlive"));
};

}  // namespace mihomo
