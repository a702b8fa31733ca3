#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace app_context {

// One packed file: its request path and its Brotli-compressed body.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> body;
};

// The front end as packed at build time: entries in ascending key order and
// the "'sha256-...'" hash of every script, sorted, each once. No inline
// script or style is hashed.
struct EmbeddedAssets {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
};

// The compressed body stored under exactly this key.
std::optional<std::span<const std::uint8_t>> find_asset(const EmbeddedAssets& assets, std::string_view key);

}  // namespace app_context
