#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record/record.hpp"

// The service protocol's versions and what each side reports about itself.
namespace tarnwell_service_ipc {

inline constexpr std::uint16_t kRequiredEpoch = 2;
inline constexpr std::uint16_t kLowestServiceRevision = 5;
inline constexpr std::uint16_t kClientRevision = 6;
inline constexpr std::string_view kExpectedServiceBuild = "2.8.2";

struct ProtocolVersion {
  std::uint16_t epoch = 0;
  std::uint16_t revision = 0;

  // "2.6"
  std::string to_text() const;
  // Digits on both sides of the first full stop, each optionally signed '+',
  // each at most 65535.
  static std::optional<ProtocolVersion> parse(std::string_view text);
  // The client's own version, sent with every request.
  static ProtocolVersion client() { return {kRequiredEpoch, kClientRevision}; }

  static const record::Table<ProtocolVersion>& record_table();
  void write_json(std::string& out) const;
  bool operator==(const ProtocolVersion&) const = default;
};

struct ProtocolInfo {
  std::string build_version;
  ProtocolVersion protocol;
  std::uint16_t min_client_revision = 0;

  // What a service built from this library reports.
  static ProtocolInfo current();
  bool supports_revision_2() const;
  bool supports_revision_3() const;
  bool supports_revision_6() const;
  // Epoch 2, revision at least 5, and the client's revision 6 accepted; the
  // build is not looked at.
  bool fits_client_protocol() const;

  static const record::Table<ProtocolInfo>& record_table();
  void write_json(std::string& out) const;
  bool operator==(const ProtocolInfo&) const = default;
};

}  // namespace tarnwell_service_ipc
