#include "service-ipc/protocol_info.hpp"

#include <charconv>

#include <fmt/format.h>

namespace tarnwell_service_ipc {
namespace {

std::optional<std::uint16_t> parse_side(std::string_view side) {
  if (!side.empty() && side.front() == '+') side.remove_prefix(1);
  if (side.empty()) return std::nullopt;
  for (char c : side) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(side.data(), side.data() + side.size(), value);
  if (ec != std::errc{} || end != side.data() + side.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool supports(const ProtocolInfo& info, std::uint16_t revision) {
  return info.protocol.epoch == kRequiredEpoch && info.protocol.revision >= revision;
}

}  // namespace

std::string ProtocolVersion::to_text() const { return fmt::format("{}.{}", epoch, revision); }

std::optional<ProtocolVersion> ProtocolVersion::parse(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto epoch = parse_side(text.substr(0, dot));
  auto revision = parse_side(text.substr(dot + 1));
  if (!epoch || !revision) return std::nullopt;
  return ProtocolVersion{*epoch, *revision};
}

const record::Table<ProtocolVersion>& ProtocolVersion::record_table() {
  static const record::Table<ProtocolVersion> table(
      {.name = "ProtocolVersion"},
      {record::field<&ProtocolVersion::epoch>("epoch"), record::field<&ProtocolVersion::revision>("revision")});
  return table;
}

void ProtocolVersion::write_json(std::string& out) const {
  json::Writer w(out);
  record_table().write_json(w, *this);
}

ProtocolInfo ProtocolInfo::current() {
  return ProtocolInfo{std::string(kExpectedServiceBuild), ProtocolVersion::client(), kLowestServiceRevision};
}

bool ProtocolInfo::supports_revision_2() const { return supports(*this, 2); }
bool ProtocolInfo::supports_revision_3() const { return supports(*this, 3); }
bool ProtocolInfo::supports_revision_6() const { return supports(*this, 6); }

bool ProtocolInfo::fits_client_protocol() const {
  return protocol.epoch == kRequiredEpoch && protocol.revision >= kLowestServiceRevision &&
         min_client_revision <= kClientRevision;
}

const record::Table<ProtocolInfo>& ProtocolInfo::record_table() {
  static const record::Table<ProtocolInfo> table(
      {.name = "ProtocolInfo"},
      {record::field<&ProtocolInfo::build_version>("build_version"), record::field<&ProtocolInfo::protocol>("protocol"),
       record::field<&ProtocolInfo::min_client_revision>("min_client_revision")});
  return table;
}

void ProtocolInfo::write_json(std::string& out) const {
  json::Writer w(out);
  record_table().write_json(w, *this);
}

}  // namespace tarnwell_service_ipc
