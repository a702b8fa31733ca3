#pragma once

#include "config/clash/clash.hpp"
#include "yaml/value.hpp"

namespace runtime_file {

// The configuration the start-up fallback runs: the client's built-in core
// template, since the user's config.yaml may hold the very value the core
// refused, on the ports the user's template names (already made valid port
// numbers by IClashTemp::guard), so the core listens where the client and
// the system proxy expect it.
yaml::Mapping fallback_config(const IClashTemp& user_template);

}  // namespace runtime_file
