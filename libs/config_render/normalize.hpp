#pragma once

#include <array>
#include <string_view>

#include "yaml/value.hpp"

namespace config_render {

// Policies a group may always name.
inline constexpr std::array<std::string_view, 5> BUILTIN_POLICY_NAMES = {"DIRECT", "REJECT", "REJECT-DROP", "PASS",
                                                                         "PASS-RULE"};

// A tun mapping without mtu (or with a null one) gets 1500.
yaml::Mapping default_tun_mtu(yaml::Mapping config);
// With allow-lan on, a loopback bind-address becomes "*".
yaml::Mapping normalize_lan_bind_address(yaml::Mapping config);
// Groups lose members and providers the configuration does not define.
yaml::Mapping prune_group_references(yaml::Mapping config);

// Whether a bind address names the loopback host (localhost, 127/8 in any
// classic form, ::1).
bool is_loopback_bind_address(std::string_view address);

}  // namespace config_render
