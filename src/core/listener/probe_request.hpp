#pragma once

#include <string>
#include <vector>

#include "core/listener/listener_binding.hpp"
#include "core/listener/listener_probe.hpp"
#include "record/record.hpp"

namespace listener {

// A listener the front end wants tested: "127.0.0.1:7897", "[::1]:7897",
// "localhost:7897", with the transports to try (repeats allowed).
struct ListenerProbe {
  std::string address;
  std::vector<ListenerTransport> transports;
  static const record::Table<ListenerProbe>& record_table();
};

// Parses the address and probes it once per transport; a request that
// cannot be parsed is Invalid. Never fails. Blocking.
ListenerProbeOutcome probe_request(const ListenerProbe& request);

}  // namespace listener
