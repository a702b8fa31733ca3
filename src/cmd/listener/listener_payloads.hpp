#pragma once

#include <string>

#include "core/listener/listener_probe.hpp"
#include "declare/registry.hpp"
#include "feat/listener/proxy_ports.hpp"

// The front end's form of a listener probe's outcome: an object whose
// "status" names the variant ("available", "conflict" with "port" and
// "transport", "invalid" and "indeterminate" with "message").
namespace cmd::listener_payloads {

std::string probe_outcome_json(const listener::ListenerProbeOutcome& outcome);

// The declaration of that object, named ListenerProbeOutcome.
struct ProbeOutcomeType {};

// {"status":"saved"} or the conflict's object.
std::string save_outcome_json(const listener::SaveProxyPortsOutcome& outcome);
struct SaveOutcomeType {};

}  // namespace cmd::listener_payloads

namespace declare {

template <>
struct Describe<cmd::listener_payloads::ProbeOutcomeType> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

template <>
struct Describe<cmd::listener_payloads::SaveOutcomeType> {
  static NamedType header();
  static DataType build(TypeRegistry& registry);
};

}  // namespace declare
