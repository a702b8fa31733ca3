#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/value.hpp"

// The generated configuration for the core and what its generation noted.
// Starts empty; generation from the profiles fills it.
struct IRuntime {
  static constexpr std::string_view kDraftLayerName = "app_lib::config::runtime::IRuntime";

  std::optional<yaml::Mapping> config;
  // Top-level keys of the configuration as the profile's documents built it.
  std::vector<std::string> exists_keys;
  // Enhancement item name to its (level, message) lines.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> chain_logs;

  bool operator==(const IRuntime&) const = default;
};
