#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/value.hpp"

// What the last build decided about the DNS override, for the settings to
// catch up with.
struct RuntimeDnsOverride {
  // Digest of the profile's own DNS entries, none when it has none.
  std::optional<std::string> settings_digest;
  // The digest the user confirmed for the profile, if any.
  std::optional<std::string> confirmed_digest;
  std::string profile_uid;
  bool override_applied = false;
  bool override_enabled = false;

  bool operator==(const RuntimeDnsOverride&) const = default;
};

// The generated configuration for the core and what its generation noted.
// Starts empty; generation from the profiles fills it.
struct IRuntime {
  static constexpr std::string_view kDraftLayerName = "app_lib::config::runtime::IRuntime";

  std::optional<yaml::Mapping> config;
  // Top-level keys of the configuration as the profile's documents built it.
  std::vector<std::string> exists_keys;
  // Enhancement item name to its (level, message) lines.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> chain_logs;
  std::optional<RuntimeDnsOverride> dns_override;

  bool operator==(const IRuntime&) const = default;
};
