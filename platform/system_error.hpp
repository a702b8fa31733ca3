#pragma once

#include <cstdint>
#include <optional>

#include "error/error.hpp"

namespace platform {

// The Windows system error code a platform failure stands for. Failures of the
// platform layer carry it as a payload so the client branches on one set of
// codes on every OS; the native code stays in Error::os_code().
struct SystemError {
  std::uint32_t code;
};

inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorLockViolation = 33;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;
inline constexpr std::uint32_t kErrorPipeBusy = 231;
inline constexpr std::uint32_t kErrorOperationAborted = 995;
inline constexpr std::uint32_t kErrorInvalidSid = 1337;

// The Windows code carried by an error, when it carries one.
inline std::optional<std::uint32_t> system_error_code(const Error& error) {
  if (const auto* e = error.find<SystemError>()) return e->code;
  return std::nullopt;
}

}  // namespace platform
