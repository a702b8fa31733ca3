#include "mihomo-control/models/base_config.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

const record::Table<BrutalOption>& BrutalOption::record_table() {
  static const record::Table<BrutalOption> table{
      core_record("BrutalOption"),
      {field<&BrutalOption::enabled>("enabled"), field<&BrutalOption::up>("up", kOmitAbsent),
       field<&BrutalOption::down>("down", kOmitAbsent)}};
  return table;
}

const record::Table<MuxOption>& MuxOption::record_table() {
  static const record::Table<MuxOption> table{
      core_record("MuxOption"),
      {field<&MuxOption::padding>("padding", kOmitAbsent), field<&MuxOption::brutal>("brutal", kOmitAbsent)}};
  return table;
}

const record::Table<GeoXUrl>& GeoXUrl::record_table() {
  static const record::Table<GeoXUrl> table{
      core_record("GeoXUrl"),
      {field<&GeoXUrl::geo_ip>("geo-ip", written_as("geoIp")), field<&GeoXUrl::mmdb>("mmdb"),
       field<&GeoXUrl::asn>("asn"), field<&GeoXUrl::geo_site>("geo-site", written_as("geoSite"))}};
  return table;
}

const record::Table<TunConfig>& TunConfig::record_table() {
  static const record::Table<TunConfig> table{
      core_record("TunConfig"),
      {field<&TunConfig::enable>("enable"),
       field<&TunConfig::device>("device"),
       field<&TunConfig::stack>("stack"),
       field<&TunConfig::dns_hijack>("dns-hijack", written_as("dnsHijack")),
       field<&TunConfig::auto_route>("auto-route", written_as("autoRoute")),
       field<&TunConfig::auto_detect_interface>("auto-detect-interface", written_as("autoDetectInterface")),
       field<&TunConfig::mtu>("mtu", kOmitAbsent),
       field<&TunConfig::gso>("gso", kOmitAbsent),
       field<&TunConfig::gso_max_size>("gso-max-size", written_as("gsoMaxSize", Write::OmitAbsent)),
       field<&TunConfig::inet4_address>("inet4-address", written_as("inet4Address", Write::OmitAbsent)),
       field<&TunConfig::inet6_address>("inet6-address", written_as("inet6Address", Write::OmitAbsent)),
       field<&TunConfig::iproute2_table_index>(
           "iproute2-table-index",
           {.write_key = "iproute2TableIndex", .write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TunConfig::iproute2_rule_index>(
           "iproute2-rule-index",
           {.write_key = "iproute2RuleIndex", .write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TunConfig::auto_redirect>("auto-redirect", written_as("autoRedirect", Write::OmitAbsent)),
       field<&TunConfig::auto_redirect_input_mark>("auto-redirect-input-mark",
                                                   written_as("autoRedirectInputMark", Write::OmitAbsent)),
       field<&TunConfig::auto_redirect_output_mark>("auto-redirect-output-mark",
                                                    written_as("autoRedirectOutputMark", Write::OmitAbsent)),
       field<&TunConfig::auto_redirect_iproute2_fallback_rule_index>(
           "auto-redirect-iproute2-fallback-rule-index", {.write_key = "autoRedirectIproute2FallbackRuleIndex",
                                                          .write = Write::OmitAbsent,
                                                          .declared = &plain_number}),
       field<&TunConfig::loopback_address>("loopback-address", written_as("loopbackAddress", Write::OmitAbsent)),
       field<&TunConfig::strict_route>("strict-route", written_as("strictRoute", Write::OmitAbsent)),
       field<&TunConfig::route_address>("route-address", written_as("routeAddress", Write::OmitAbsent)),
       field<&TunConfig::route_address_set>("route-address-set", written_as("routeAddressSet", Write::OmitAbsent)),
       field<&TunConfig::route_exclude_address>("route-exclude-address",
                                                written_as("routeExcludeAddress", Write::OmitAbsent)),
       field<&TunConfig::route_exclude_address_set>("route-exclude-address-set",
                                                    written_as("routeExcludeAddressSet", Write::OmitAbsent)),
       field<&TunConfig::include_interface>("include-interface", written_as("includeInterface", Write::OmitAbsent)),
       field<&TunConfig::exclude_interface>("exclude-interface", written_as("excludeInterface", Write::OmitAbsent)),
       field<&TunConfig::include_uid>("include-uid", written_as("includeUid", Write::OmitAbsent)),
       field<&TunConfig::include_uid_range>("include-uid-range", written_as("includeUidRange", Write::OmitAbsent)),
       field<&TunConfig::exclude_uid>("exclude-uid", written_as("excludeUid", Write::OmitAbsent)),
       field<&TunConfig::exclude_uid_range>("exclude-uid-range", written_as("excludeUidRange", Write::OmitAbsent)),
       field<&TunConfig::exclude_src_port>("exclude-src-port", written_as("excludeSrcPort", Write::OmitAbsent)),
       field<&TunConfig::exclude_src_port_range>("exclude-src-port-range",
                                                 written_as("excludeSrcPortRange", Write::OmitAbsent)),
       field<&TunConfig::exclude_dst_port>("exclude-dst-port", written_as("excludeDstPort", Write::OmitAbsent)),
       field<&TunConfig::exclude_dst_port_range>("exclude-dst-port-range",
                                                 written_as("excludeDstPortRange", Write::OmitAbsent)),
       field<&TunConfig::include_android_user>(
           "include-android-user",
           {.write_key = "includeAndroidUser", .write = Write::OmitAbsent, .declared = &plain_numbers}),
       field<&TunConfig::include_package>("include-package", written_as("includePackage", Write::OmitAbsent)),
       field<&TunConfig::exclude_package>("exclude-package", written_as("excludePackage", Write::OmitAbsent)),
       field<&TunConfig::include_mac_address>("include-mac-address",
                                              written_as("includeMacAddress", Write::OmitAbsent)),
       field<&TunConfig::exclude_mac_address>("exclude-mac-address",
                                              written_as("excludeMacAddress", Write::OmitAbsent)),
       field<&TunConfig::endpoint_independent_nat>("endpoint-independent-nat",
                                                   written_as("endpointIndependentNat", Write::OmitAbsent)),
       field<&TunConfig::udp_timeout>("udp-timeout", written_as("udpTimeout", Write::OmitAbsent)),
       field<&TunConfig::disable_icmp_forwarding>("disable-icmp-forwarding",
                                                  written_as("disableIcmpForwarding", Write::OmitAbsent)),
       field<&TunConfig::file_descriptor>(
           "file-descriptor", {.write_key = "fileDescriptor", .write = Write::Always, .declared = &plain_number}),
       field<&TunConfig::inet4_route_address>("inet4-route-address",
                                              written_as("inet4RouteAddress", Write::OmitAbsent)),
       field<&TunConfig::inet6_route_address>("inet6-route-address",
                                              written_as("inet6RouteAddress", Write::OmitAbsent)),
       field<&TunConfig::inet4_route_exclude_address>("inet4-route-exclude-address",
                                                      written_as("inet4RouteExcludeAddress", Write::OmitAbsent)),
       field<&TunConfig::inet6_route_exclude_address>("inet6-route-exclude-address",
                                                      written_as("inet6RouteExcludeAddress", Write::OmitAbsent)),
       field<&TunConfig::recvmsgx>("recvmsgx", kOmitAbsent),
       field<&TunConfig::sendmsgx>("sendmsgx", kOmitAbsent)},
      record::catch_all<&TunConfig::extra_members>("extra_members")};
  return table;
}

const record::Table<TuicServer>& TuicServer::record_table() {
  static const record::Table<TuicServer> table{
      core_record("TuicServer"),
      {field<&TuicServer::enable>("enable"), field<&TuicServer::listen>("listen"),
       field<&TuicServer::token>("token", kOmitAbsent), field<&TuicServer::users>("users", kOmitAbsent),
       field<&TuicServer::client_auth_type>("client-auth-type", written_as("clientAuthType", Write::OmitAbsent)),
       field<&TuicServer::client_auth_cert>("client-auth-cert", written_as("clientAuthCert", Write::OmitAbsent)),
       field<&TuicServer::certificate>("certificate"),
       field<&TuicServer::private_key>("private-key", written_as("privateKey")),
       field<&TuicServer::ech_key>("ech-key", written_as("echKey")),
       field<&TuicServer::congestion_controller>("congestion-controller",
                                                 written_as("congestionController", Write::OmitAbsent)),
       field<&TuicServer::max_idle_time>(
           "max-idle-time", {.write_key = "maxIdleTime", .write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TuicServer::authentication_timeout>(
           "authentication-timeout",
           {.write_key = "authenticationTimeout", .write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TuicServer::alpn>("alpn", kOmitAbsent),
       field<&TuicServer::max_udp_relay_packet_size>(
           "max-udp-relay-packet-size",
           {.write_key = "maxUdpRelayPacketSize", .write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TuicServer::max_datagram_frame_size>(
           "max-datagram-frame-size",
           {.write_key = "maxDatagramFrameSize", .write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TuicServer::cwnd>("cwnd", {.write = Write::OmitAbsent, .declared = &plain_number}),
       field<&TuicServer::bbr_profile>("bbr-profile", written_as("bbrProfile", Write::OmitAbsent)),
       field<&TuicServer::mux_option>("mux-option", written_as("muxOption", Write::OmitAbsent))},
      record::catch_all<&TuicServer::extra_members>("extra_members")};
  return table;
}

const record::Table<BaseConfig>& BaseConfig::record_table() {
  static const record::Table<BaseConfig> table{
      core_record("BaseConfig"),
      {field<&BaseConfig::port>("port"),
       field<&BaseConfig::socks_port>("socks-port", written_as("socksPort")),
       field<&BaseConfig::redir_port>("redir-port", written_as("redirPort")),
       field<&BaseConfig::tproxy_port>("tproxy-port", written_as("tproxyPort")),
       field<&BaseConfig::mixed_port>("mixed-port", written_as("mixedPort")),
       field<&BaseConfig::tun>("tun"),
       field<&BaseConfig::tuic_server>("tuic-server", written_as("tuicServer")),
       field<&BaseConfig::ss_config>("ss-config", written_as("ssConfig")),
       field<&BaseConfig::vmess_config>("vmess-config", written_as("vmessConfig")),
       field<&BaseConfig::authentication>("authentication"),
       field<&BaseConfig::skip_auth_prefixes>("skip-auth-prefixes", written_as("skipAuthPrefixes")),
       field<&BaseConfig::lan_allowed_ips>("lan-allowed-ips", written_as("lanAllowedIps")),
       field<&BaseConfig::lan_disallowed_ips>("lan-disallowed-ips", written_as("lanDisallowedIps")),
       field<&BaseConfig::allow_lan>("allow-lan", written_as("allowLan")),
       field<&BaseConfig::bind_address>("bind-address", written_as("bindAddress")),
       field<&BaseConfig::inbound_tfo>("inbound-tfo", written_as("inboundTfo")),
       field<&BaseConfig::inbound_mptcp>("inbound-mptcp", written_as("inboundMptcp")),
       field<&BaseConfig::mode>("mode"),
       field<&BaseConfig::unified_delay>("unified-delay", written_as("unifiedDelay")),
       field<&BaseConfig::log_level>("log-level", written_as("logLevel")),
       field<&BaseConfig::ipv6>("ipv6"),
       field<&BaseConfig::interface_name>("interface-name", written_as("interfaceName")),
       field<&BaseConfig::routing_mark>(
           "routing-mark", {.write_key = "routingMark", .write = Write::Always, .declared = &plain_number}),
       field<&BaseConfig::geox_url>("geox-url", written_as("geoxUrl")),
       field<&BaseConfig::geo_auto_update>("geo-auto-update", written_as("geoAutoUpdate")),
       field<&BaseConfig::geo_update_interval>(
           "geo-update-interval",
           {.write_key = "geoUpdateInterval", .write = Write::Always, .declared = &plain_number}),
       field<&BaseConfig::geodata_mode>("geodata-mode", written_as("geodataMode")),
       field<&BaseConfig::geodata_loader>("geodata-loader", written_as("geodataLoader")),
       field<&BaseConfig::geosite_matcher>("geosite-matcher", written_as("geositeMatcher")),
       field<&BaseConfig::tcp_concurrent>("tcp-concurrent", written_as("tcpConcurrent")),
       field<&BaseConfig::find_process_mode>("find-process-mode", written_as("findProcessMode")),
       field<&BaseConfig::sniffing>("sniffing"),
       field<&BaseConfig::global_ua>("global-ua", written_as("globalUa")),
       field<&BaseConfig::etag_support>("etag-support", written_as("etagSupport")),
       field<&BaseConfig::keep_alive_interval>(
           "keep-alive-interval",
           {.write_key = "keepAliveInterval", .write = Write::Always, .declared = &plain_number}),
       field<&BaseConfig::keep_alive_idle>(
           "keep-alive-idle", {.write_key = "keepAliveIdle", .write = Write::Always, .declared = &plain_number}),
       field<&BaseConfig::disable_keep_alive>("disable-keep-alive", written_as("disableKeepAlive"))},
      record::catch_all<&BaseConfig::extra_members>("extra_members")};
  return table;
}

}  // namespace mihomo
