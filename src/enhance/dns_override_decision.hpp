#pragma once

#include <optional>
#include <string>

#include "tristr/tristr.hpp"

namespace enhance {

// Whether dns_config.yaml is applied in one build, and what decided it.
struct DnsOverrideDecision {
  std::optional<std::string> digest;        // of the profile's DNS entries
  std::optional<std::string> confirmation;  // the digest the user confirmed
  TriStr profile_uid;
  bool apply = false;
  bool enabled = false;  // the override preference in force

  // Applies when enabled and the profile has no DNS entries of its own, or
  // the user confirmed exactly their current digest.
  static DnsOverrideDecision make(TriStr profile_uid, std::optional<std::string> digest, bool enabled,
                                  std::optional<std::string> confirmation);
  bool operator==(const DnsOverrideDecision&) const = default;
};

}  // namespace enhance
