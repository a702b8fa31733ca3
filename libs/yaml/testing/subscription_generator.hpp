#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace yaml::testing {

struct SubscriptionShape {
  std::size_t proxies = 3000;
  std::size_t rules = 50000;
  std::size_t groups = 24;
  std::uint32_t seed = 20261222;
};

// A subscription document written the way providers write them: top-level
// settings, dns, tun, sniffer and hosts blocks, proxies of many types (flow
// and block mappings, quoted passwords and short ids, names with emoji and
// CJK text), groups built with anchors and merge keys, rule providers and
// rules. Deterministic for a given shape.
std::string generate_subscription(const SubscriptionShape& shape = {});

}  // namespace yaml::testing
