#include "platform/linux/os_error.hpp"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/system_error.hpp"

namespace platform::linux_impl {
namespace {

std::optional<std::uint32_t> windows_code(int code) {
  switch (code) {
    case ENOENT:
    case ECONNREFUSED:  // an endpoint file without a server: no pipe instance
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorFileExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EAGAIN:  // a local stream listener whose backlog is full
      return kErrorPipeBusy;
    case ECANCELED:
      return kErrorOperationAborted;
    default:
      return std::nullopt;
  }
}

}  // namespace

Error os_error(int code, std::string message) {
  Error e = Error::from_os(code, std::move(message));
  if (auto mapped = windows_code(code)) std::move(e).with(SystemError{*mapped});
  return e;
}

}  // namespace platform::linux_impl
