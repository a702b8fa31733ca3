// Whether a reported installation fits what the client asked for.
#include "service-ipc/reply_records.hpp"
#include "service-ipc/request_bodies.hpp"

namespace tarnwell_service_ipc {
namespace {

// One ready entry is enough, even if the same name is also listed as not ready.
bool lists_ready(const std::vector<CoreInspection>& cores, const std::string& name) {
  for (const CoreInspection& core : cores) {
    if (core.name == name && core.availability.kind == CoreAvailability::Kind::Ready) return true;
  }
  return false;
}

}  // namespace

bool InstallationStatus::satisfies(const std::vector<CoreRequirement>& requirements) const {
  if (protocol.build_version != kExpectedServiceBuild) return false;
  // The loop below would pass an empty list without checking anything, so asking for no core
  // counts as not satisfied.
  if (requirements.empty()) return false;
  if (!protocol.fits_client_protocol()) return false;
  // Every required core must be ready; the first one missing decides.
  for (const CoreRequirement& requirement : requirements) {
    if (!lists_ready(cores, requirement.name)) return false;
  }
  return true;
}

}  // namespace tarnwell_service_ipc
