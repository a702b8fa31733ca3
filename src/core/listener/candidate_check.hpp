#pragma once

#include <cstdint>
#include <set>

#include "config/kestrin/kestrin.hpp"
#include "core/listener/listener_probe.hpp"
#include "yaml/value.hpp"

namespace listener {

// Whether the candidate configuration's listeners can be opened: bindings
// of the candidate that collide with each other conflict without touching
// the network; those the running core already holds (overlapping the
// current configuration's, only when a core runs) are left out; the rest are
// probed. Never fails. Blocking.
ListenerProbeOutcome check_candidate_listeners(const yaml::Mapping& current, const yaml::Mapping& candidate,
                                               bool core_running);

// The ports a fallback mixed port must not take: the template's other
// listener ports (0 included), the controller's port and the settings'
// SOCKS and HTTP ports. Never fails.
std::set<std::uint16_t> reserved_proxy_ports(const yaml::Mapping& clash, const IKestrin& settings);

}  // namespace listener
