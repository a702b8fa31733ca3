#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/runstate/run_state.hpp"
#include "service-ipc/protocol_info.hpp"
#include "service-ipc/service_enums.hpp"

// Whether a probed service fits this client: its build and protocol, and
// the availability of the core the client asked about.
namespace service {

struct ServiceProbe {
  std::string message;
  std::optional<tarnwell_service_ipc::ProtocolInfo> protocol;
  std::optional<tarnwell_service_ipc::CoreAvailability> selected_core;
  std::uint16_t code = 0;
};

struct Verdict {
  enum class Kind { Compatible = 1, Mismatch = 2, CoreProblem = 3 };
  Kind kind = Kind::Compatible;
  std::string text;
};

Verdict version_mismatch_reason(const ServiceProbe& probe);
// Ready, VersionMismatch, or Unavailable with the verdict's text.
runstate::ServiceHealthKind health_of(const Verdict& verdict);

}  // namespace service
