#pragma once

#include <array>
#include <string_view>

#include "yaml/value.hpp"

namespace config_render {

// Top-level keys only the client sets; the order is the order of the
// guard's fingerprints and of its discarded-key lists.
inline constexpr std::array<std::string_view, 12> CLIENT_OWNED_KEYS = {"external-controller",
                                                                       "external-controller-pipe",
                                                                       "external-controller-cors",
                                                                       "secret",
                                                                       "mixed-port",
                                                                       "socks-port",
                                                                       "port",
                                                                       "mode",
                                                                       "allow-lan",
                                                                       "log-level",
                                                                       "ipv6",
                                                                       "unified-delay"};

// TUN keys the settings own when the template sets them; "enable" is owned
// always.
inline constexpr std::array<std::string_view, 9> SETTINGS_TUN_KEYS = {
    "stack",    "device",       "auto-route", "route-exclude-address", "auto-detect-interface", "dns-hijack",
    "dns-mode", "strict-route", "mtu"};

// "enable" followed by the SETTINGS_TUN_KEYS the template's tun sets to a
// non-null value.
yaml::Sequence settings_tun_keys(const yaml::Mapping& core_template);

struct BaseSwitches {
  bool socks_enabled = false;
  bool http_enabled = false;
  bool external_controller_enabled = false;
};

// Lays the client's core template over the profile key by key.
yaml::Mapping merge_base_config(yaml::Mapping profile, const yaml::Mapping& base, BaseSwitches switches);

}  // namespace config_render
