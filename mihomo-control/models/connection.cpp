#include "mihomo-control/models/connection.hpp"

#include "mihomo-control/models/table_options.hpp"

namespace mihomo {

using namespace tables;  // NOLINT: the table vocabulary

const record::Table<ConnectionMetaData>& ConnectionMetaData::record_table() {
  static const record::Table<ConnectionMetaData> table{
      core_record("ConnectionMetaData"),
      {field<&ConnectionMetaData::network>("network"),
       field<&ConnectionMetaData::type>("type"),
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
       field<&ConnectionMetaData::host>("host"),
       field<&ConnectionMetaData::dns_mode>("dnsMode"),
       field<&ConnectionMetaData::uid>("uid"),
       field<&ConnectionMetaData::process>("process"),
       field<&ConnectionMetaData::process_path>("processPath"),
       field<&ConnectionMetaData::special_proxy>("specialProxy"),
       field<&ConnectionMetaData::special_rules>("specialRules"),
       field<&ConnectionMetaData::remote_destination>("remoteDestination"),
       field<&ConnectionMetaData::dscp>("dscp"),
       field<&ConnectionMetaData::sniff_host>("sniffHost")},
      record::catch_all<&ConnectionMetaData::extra_members>("extra_members")};
  return table;
}

const record::Table<Connection>& Connection::record_table() {
  static const record::Table<Connection> table{
      core_record("Connection"),
      {field<&Connection::id>("id"), field<&Connection::metadata>("metadata"), field<&Connection::upload>("upload"),
       field<&Connection::download>("download"), field<&Connection::start>("start"),
       field<&Connection::chains>("chains"), field<&Connection::provider_chains>("providerChains"),
       field<&Connection::rule>("rule"), field<&Connection::rule_payload>("rulePayload")},
      record::catch_all<&Connection::extra_members>("extra_members")};
  return table;
}

const record::Table<Connections>& Connections::record_table() {
  static const record::Table<Connections> table{
      core_record("Connections", {" connections"}),
      {field<&Connections::download_total>("downloadTotal"), field<&Connections::upload_total>("uploadTotal"),
       field<&Connections::connections>("connections"), field<&Connections::memory>("memory")},
      record::catch_all<&Connections::extra_members>("extra_members")};
  return table;
}

}  // namespace mihomo
