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

// The default shape with `proxies` proxies: rules in the same proportion
// (50,000 per 3,000 proxies), at most one group per proxy.
SubscriptionShape scaled_shape(std::size_t proxies);
// The subscription of scaled_shape(proxies), made once per size for the
// process.
const std::string& scaled_subscription(std::size_t proxies);

}  // namespace yaml::testing
