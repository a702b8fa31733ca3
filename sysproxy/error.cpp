#include "sysproxy/error.hpp"

#include <fmt/format.h>

#include "platform/system_error.hpp"

namespace sysproxy {

std::string to_string(const WriteProgress& progress) {
  return fmt::format("{} of {} writes completed", progress.completed, progress.total);
}

Error system_call_error(std::uint32_t win32_code) {
  const std::uint32_t hresult = win32_code == 0 ? 0 : (0x80070000u | (win32_code & 0xFFFFu));
  return Error(fmt::format("Windows system call failed: {:#x}", hresult))
      .with(SysproxyError{SysproxyErrorKind::SystemCall, hresult});
}

Error system_call_error(const Error& platform_error) {
  return system_call_error(platform::system_error_code(platform_error).value_or(0));
}

Error io_error(Error cause) { return std::move(cause).with(SysproxyError{SysproxyErrorKind::Io, 0}); }

}  // namespace sysproxy
