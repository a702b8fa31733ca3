#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"
#include "mihomo-control/models/record_table.hpp"

namespace mihomo {

// Where a connection comes from and goes to; ports are texts as the core
// writes them.
struct ConnectionMetaData {
  Network network;
  ConnectionType type;
  std::string source_ip;
  std::string destination_ip;
  std::optional<std::vector<std::string>> source_geo_ip;
  std::optional<std::vector<std::string>> destination_geo_ip;
  std::string source_ip_asn;
  std::string destination_ip_asn;
  std::string source_port;
  std::string destination_port;
  std::string inbound_ip;
  std::string inbound_port;
  std::string inbound_name;
  std::string inbound_user;
  std::string host;
  DNSMode dns_mode;
  std::uint32_t uid = 0;
  std::string process;
  std::string process_path;
  std::string special_proxy;
  std::string special_rules;
  std::string remote_destination;
  std::uint8_t dscp = 0;
  std::string sniff_host;
  ExtraMembers extra_members;
};

struct Connection {
  std::string id;
  ConnectionMetaData metadata;
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::string start;
  std::vector<std::string> chains;
  std::optional<std::vector<std::string>> provider_chains;
  std::string rule;
  std::string rule_payload;
  ExtraMembers extra_members;
};

// A snapshot of the connection table (GET /connections). The core sends
// null, not an empty list, when there are none; the two stay distinct.
struct Connections {
  std::uint64_t download_total = 0;
  std::uint64_t upload_total = 0;
  std::optional<std::vector<Connection>> connections;
  std::uint64_t memory = 0;
  ExtraMembers extra_members;
};

template <>
struct RecordTable<ConnectionMetaData> {
  static constexpr std::string_view kName = "ConnectionMetaData";
  static constexpr auto kExtraMembers = &ConnectionMetaData::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&ConnectionMetaData::network>("network"), field<&ConnectionMetaData::type>("type"),
      field<&ConnectionMetaData::source_ip>("sourceIP"),
      field<&ConnectionMetaData::destination_ip>("destinationIP"),
      field<&ConnectionMetaData::source_geo_ip>("sourceGeoIP"),
      field<&ConnectionMetaData::destination_geo_ip>("destinationGeoIP"),
      field<&ConnectionMetaData::source_ip_asn>("sourceIPASN"),
      field<&ConnectionMetaData::destination_ip_asn>("destinationIPASN"),
      field<&ConnectionMetaData::source_port>("sourcePort"),
      field<&ConnectionMetaData::destination_port>("destinationPort"),
      field<&ConnectionMetaData::inbound_ip>("inboundIP"),
      field<&ConnectionMetaData::inbound_port>("inboundPort"),
      field<&ConnectionMetaData::inbound_name>("inboundName"),
      field<&ConnectionMetaData::inbound_user>("inboundUser"),
      field<&ConnectionMetaData::host>("host"), field<&ConnectionMetaData::dns_mode>("dnsMode"),
      field<&ConnectionMetaData::uid>("uid"), field<&ConnectionMetaData::process>("process"),
      field<&ConnectionMetaData::process_path>("processPath"),
      field<&ConnectionMetaData::special_proxy>("specialProxy"),
      field<&ConnectionMetaData::special_rules>("specialRules"),
      field<&ConnectionMetaData::remote_destination>("remoteDestination"),
      field<&ConnectionMetaData::dscp>("dscp"),
      field<&ConnectionMetaData::sniff_host>("sniffHost"));
};

template <>
struct RecordTable<Connection> {
  static constexpr std::string_view kName = "Connection";
  static constexpr auto kExtraMembers = &Connection::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&Connection::id>("id"), field<&Connection::metadata>("metadata"),
      field<&Connection::upload>("upload"), field<&Connection::download>("download"),
      field<&Connection::start>("start"), field<&Connection::chains>("chains"),
      field<&Connection::provider_chains>("providerChains"), field<&Connection::rule>("rule"),
      field<&Connection::rule_payload>("rulePayload"));
};

template <>
struct RecordTable<Connections> {
  static constexpr std::string_view kName = "Connections";
  static constexpr auto kExtraMembers = &Connections::extra_members;
  static constexpr auto kFields = std::make_tuple(
      field<&Connections::download_total>("downloadTotal"),
      field<&Connections::upload_total>("uploadTotal"),
      field<&Connections::connections>("connections"), field<&Connections::memory>("memory"));
};

}  // namespace mihomo
