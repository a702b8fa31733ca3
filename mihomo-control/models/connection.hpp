#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mihomo-control/models/core_record.hpp"
#include "mihomo-control/models/enums.hpp"
#include "mihomo-control/models/extra_members.hpp"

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
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<ConnectionMetaData>& record_table();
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
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<Connection>& record_table();
};

// A snapshot of the connection table (GET /connections). The core sends
// null, not an empty list, when there are none; the two stay distinct.
struct Connections {
  std::uint64_t download_total = 0;
  std::uint64_t upload_total = 0;
  std::optional<std::vector<Connection>> connections;
  std::uint64_t memory = 0;
  ExtraMembers extra_members;
  static constexpr bool kCoreApiRecord = true;
  static const record::Table<Connections>& record_table();
};

}  // namespace mihomo
