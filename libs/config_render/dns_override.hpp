#pragma once

#include <utility>

#include "yaml/value.hpp"

namespace config_render {

// What the DNS override applied: at most `hosts` and `dns`, copies of the
// values written.
using AppliedOverride = yaml::Mapping;

// Lays dns_config.yaml over the configuration: its hosts table and its DNS
// section (the `dns` mapping, or the document itself without one), of
// which only meaningful values count.
std::pair<yaml::Mapping, AppliedOverride> apply_dns_override(yaml::Mapping config, yaml::Mapping document);

// Everything but null, false, blank text and empty collections.
bool is_meaningful(const yaml::YamlValue& value);
// Drops the entries that are not meaningful; the rest keep their order.
void retain_meaningful_values(yaml::Mapping& mapping);
// With ipv6 on in fake-ip mode, a missing or blank fake-ip-range6 becomes
// the default IPv6 fake range.
void ensure_fake_ip_range6(yaml::Mapping& dns);

}  // namespace config_render
