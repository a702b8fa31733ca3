#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace proxy_control {

// The six system-proxy failure kinds, in the order of their codes.
enum class SysproxyFailureKind : std::uint8_t {
  PrivilegeRequired,
  DirectFallback,
  SidecarWhileServiceReady,
  GuardStopped,
  CoreNotReady,
  SystemCallFailed,
};

// A typed system-proxy failure; it rides along an error's chain so callers
// several layers up still find its stable code.
struct SysproxyFailure {
  SysproxyFailureKind kind = SysproxyFailureKind::SystemCallFailed;
  std::string detail;  // DirectFallback and GuardStopped only

  // "SYSPROXY_CORE_NOT_READY", ...: depends on the kind alone.
  std::string_view code() const;
  // "the core is not ready, so the system proxy was not enabled", ...
  std::string display() const;
};

// A failure whose only message is the kind's display text.
Error sysproxy_error(SysproxyFailure failure);
// Layers the kind's display text on top of `cause`.
Error layer_sysproxy_failure(Error cause, SysproxyFailure failure);

}  // namespace proxy_control
