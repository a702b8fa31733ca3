#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config_render/dns_override.hpp"
#include "config_render/script_log.hpp"
#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace config_render {

// A 64-bit content hash of a value, none for an absent key. Mappings hash
// independently of their order; all floats share one fingerprint.
using Fingerprint = std::optional<std::uint64_t>;

std::uint64_t value_fingerprint(const yaml::YamlValue& value);
std::uint64_t mapping_fingerprint(const yaml::Mapping& mapping);

struct OwnedValueFingerprints {
  Fingerprint hosts;
  std::vector<Fingerprint> owned;  // one per CLIENT_OWNED_KEYS entry
  std::vector<Fingerprint> tun;    // one per snapshot TUN entry
  std::vector<Fingerprint> dns;    // one per snapshot DNS entry
};

// The client's own values before the user's items run.
struct OwnedValueSnapshot {
  OwnedValueFingerprints fingerprints;
  yaml::Mapping owned;
  yaml::Mapping tun;
  yaml::Mapping dns;
  std::optional<yaml::YamlValue> hosts;
};

OwnedValueSnapshot snapshot_owned_values(const yaml::Mapping& config, const yaml::Sequence& tun_keys,
                                         AppliedOverride applied);
OwnedValueFingerprints fingerprint_owned_values(const OwnedValueSnapshot& snapshot, const yaml::Mapping& config);
// The keys whose value changed between before and after and differs from
// the snapshot: owned keys, then "tun."/"dns." keys, then "hosts".
std::vector<TriStr> discarded_keys(const OwnedValueSnapshot& snapshot, const OwnedValueFingerprints& before,
                                   const OwnedValueFingerprints& after);
// Writes the snapshot back; owned keys the client did not set are removed.
yaml::Mapping restore_owned_values(OwnedValueSnapshot snapshot, yaml::Mapping config);
ScriptLogEntry warn_discarded_key(std::string_view key);

}  // namespace config_render
