/*
 * Turns a system-proxy failure kind into its code and display text and attaches the failure to an
 * Error. sysproxy_error() starts a new error, while layer_sysproxy_failure() adds the text as
 * context to an existing cause and so keeps its chain. Either way the SysproxyFailure travels with
 * the error and can be found by type.
 */
#include "core/proxy_control/sysproxy_failure.hpp"

#include <utility>

namespace proxy_control {
namespace {

struct KindTexts {
  std::string_view code;
  std::string_view display;
};

// Indexed by the numeric value of the kind, so the rows must stay in the order of the enum. The
// texts ending in a colon and a space are those that carries_detail() selects for an appended
// detail.
constexpr KindTexts kTexts[] = {
    {"SYSPROXY_PRIVILEGE_REQUIRED", "system proxy write requires elevated privileges"},
    {"SYSPROXY_DIRECT_FALLBACK", "system proxy failed and fell back to direct: "},
    {"SYSPROXY_SIDECAR_WHILE_SERVICE_READY", "system proxy write was refused locally while the service was ready"},
    {"SYSPROXY_GUARD_STOPPED", "system proxy guard stopped after repeated failures: "},
    {"SYSPROXY_CORE_NOT_READY", "the core is not ready, so the system proxy was not enabled"},
    {"SYSPROXY_SYSTEM_CALL_FAILED", "a Windows system call failed while writing the system proxy"},
};

const KindTexts& texts(SysproxyFailureKind kind) { return kTexts[static_cast<std::size_t>(kind)]; }

bool carries_detail(SysproxyFailureKind kind) {
  return kind == SysproxyFailureKind::DirectFallback || kind == SysproxyFailureKind::GuardStopped;
}

}  // namespace

std::string_view SysproxyFailure::code() const { return texts(kind).code; }

std::string SysproxyFailure::display() const {
  std::string text(texts(kind).display);
  if (carries_detail(kind)) text += detail;
  return text;
}

Error sysproxy_error(SysproxyFailure failure) {
  Error error(failure.display());
  return std::move(error).with(std::move(failure));
}

Error layer_sysproxy_failure(Error cause, SysproxyFailure failure) {
  // The text is taken before the failure is moved into the error on the next line.
  cause.context(failure.display());
  return std::move(cause).with(std::move(failure));
}

}  // namespace proxy_control
