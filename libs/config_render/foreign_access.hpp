#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "tristr/tristr.hpp"
#include "yaml/value.hpp"

namespace config_render {

// Ways into the core beside the client's own controller: another controller
// pipe, a second controller socket, a TLS controller, or listeners that other
// machines reach while LAN access is off. A profile or an item that opens one is outside input, so its
// value is discarded as a client-owned key's is; the core template (the
// user's own config.yaml) keeps what it sets.
//
//   AccessValues before = access_values(config);
//   config = run_item(std::move(config));
//   for (TriStr key : opened_access_keys(before, config, core_template)) warn(key);
//   ...
//   std::vector<TriStr> dropped = close_foreign_access(config, core_template);
inline constexpr std::array<std::string_view, 4> FOREIGN_ACCESS_KEYS = {
    "external-controller-pipe", "external-controller-unix", "external-controller-tls", "listeners"};

// Copies of the FOREIGN_ACCESS_KEYS values, none for an absent key.
struct AccessValues {
  std::array<std::optional<yaml::YamlValue>, FOREIGN_ACCESS_KEYS.size()> values;
};
AccessValues access_values(const yaml::Mapping& config);

// The keys whose value changed since `before` and now opens a way the
// template does not, in table order; client-owned keys are left to the guard.
std::vector<TriStr> opened_access_keys(const AccessValues& before, const yaml::Mapping& after,
                                       const yaml::Mapping& core_template);

// Puts the template's value back under every key that opens another way
// (listeners bound to loopback stay); returns those keys in table order.
std::vector<TriStr> close_foreign_access(yaml::Mapping& config, const yaml::Mapping& core_template);

}  // namespace config_render
