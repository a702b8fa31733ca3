#pragma once

#include <cstdint>
#include <string>

#include "error/error.hpp"

// The system-proxy library's error: rides on an Error as its payload, so the
// client finds the kind anywhere in a chain.
//
//   if (const auto* e = error.find<sysproxy::SysproxyError>(); e && e->kind == SysproxyErrorKind::SystemCall) ...
namespace sysproxy {

enum class SysproxyErrorKind : std::uint8_t {
  ParseStr,
  Io,
  NetworkInterface,
  NotSupport,
  RequiresAdminPrivileges,
  ProxyWrite,
  SystemCall,
};

// How far a write of several steps came: "{completed} of {total} writes completed".
struct WriteProgress {
  std::uint8_t completed = 0;
  std::uint8_t total = 0;
};
std::string to_string(const WriteProgress& progress);

struct SysproxyError {
  SysproxyErrorKind kind = SysproxyErrorKind::SystemCall;
  std::uint32_t hresult = 0;  // SystemCall
};

// A failed Windows call as SystemCall: "Windows system call failed: 0x80070005",
// the HRESULT of the Win32 code (0 stays 0).
Error system_call_error(std::uint32_t win32_code);
// The Win32 code the platform error carries (0 when it carries none), as SystemCall.
Error system_call_error(const Error& platform_error);
// A read of the settings key that failed, as Io (the registry's own text).
Error io_error(Error cause);

}  // namespace sysproxy
