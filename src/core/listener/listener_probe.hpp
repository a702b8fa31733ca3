#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/listener/listener_binding.hpp"

// Whether listeners can be claimed on this machine, found by claiming them:
// every binding is bound for exclusive use (TCP also listens) and kept open
// until the last one is tried, so bindings of one list that collide find
// each other. Blocking; run it on a blocking thread.
namespace listener {

struct Available {
  bool operator==(const Available&) const = default;
};
struct Conflict {
  std::uint16_t port = 0;
  ListenerTransport transport = ListenerTransport::Tcp;
  bool operator==(const Conflict&) const = default;
};
struct Invalid {
  std::string message;
  bool operator==(const Invalid&) const = default;
};
struct Indeterminate {
  std::string message;
  bool operator==(const Indeterminate&) const = default;
};
using ListenerProbeOutcome = std::variant<Available, Conflict, Invalid, Indeterminate>;

// The first binding that cannot be claimed decides; never fails. A TCP bind
// on a specific address that fails while nothing accepts connections there
// counts as free.
ListenerProbeOutcome probe_bindings(const std::vector<ListenerBinding>& bindings);

}  // namespace listener
