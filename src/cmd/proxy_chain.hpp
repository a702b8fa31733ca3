#pragma once

#include <optional>
#include <string>

#include "error/result.hpp"
#include "yaml/value.hpp"

namespace cmd {

// The chain that ends at `exit`, entry proxy first, as YAML {proxies: [...]}.
// The walk follows `dialer-proxy` backwards and stops at a name it has
// already visited, so a cycle ends it.
Result<std::string> proxy_chain_yaml(const std::optional<yaml::Mapping>& config, const std::string& exit);

// Removes every `dialer-proxy` of the proxies, then makes element i of
// `chain` dial through element i-1 (absent: only the removal).
void set_proxy_chain(yaml::Mapping& config, const std::optional<yaml::Sequence>& chain);

}  // namespace cmd
