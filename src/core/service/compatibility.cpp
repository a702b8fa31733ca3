#include "core/service/compatibility.hpp"

#include <fmt/format.h>

namespace service {
namespace {

using tarnwell_service_ipc::CoreAvailability;

Verdict mismatch(std::string detail) {
  return {Verdict::Kind::Mismatch,
          fmt::format("Service helper version or protocol mismatch: {}. Choose Reinstall to uninstall the existing "
                      "service and install the required version",
                      detail)};
}

Verdict judge_core(const std::optional<CoreAvailability>& core) {
  if (core && core->kind == CoreAvailability::Kind::Ready) return {Verdict::Kind::Compatible, {}};
  if (core && core->kind == CoreAvailability::Kind::Rejected) {
    return {Verdict::Kind::CoreProblem, fmt::format("approved core was rejected: {}", core->reason)};
  }
  return {Verdict::Kind::CoreProblem,
          "the selected approved core is missing or does not match; reinstall the service to repair it"};
}

}  // namespace

Verdict version_mismatch_reason(const ServiceProbe& probe) {
  using namespace tarnwell_service_ipc;
  if (probe.code != 0) {
    return mismatch(
        fmt::format("protocol query returned code {} ({}) while expecting epoch 2", probe.code, probe.message));
  }
  if (!probe.protocol) return mismatch("service did not report protocol information");
  const ProtocolInfo& info = *probe.protocol;
  if (info.build_version == kExpectedServiceBuild && info.fits_client_protocol())
    return judge_core(probe.selected_core);
  return mismatch(fmt::format(
      "client requires service version {} with epoch {} revision >= {}, service reports epoch {} revision {} (build "
      "{})",
      kExpectedServiceBuild, kRequiredEpoch, kLowestServiceRevision, info.protocol.epoch, info.protocol.revision,
      info.build_version));
}

runstate::ServiceHealthKind health_of(const Verdict& verdict) {
  switch (verdict.kind) {
    case Verdict::Kind::Compatible:
      return runstate::ServiceHealthKind::ready();
    case Verdict::Kind::Mismatch:
      return runstate::ServiceHealthKind::version_mismatch();
    case Verdict::Kind::CoreProblem:
      break;
  }
  return runstate::ServiceHealthKind::unavailable(verdict.text);
}

}  // namespace service
