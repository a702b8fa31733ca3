#include "platform/instance_mutex.hpp"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

Result<InstanceMutex> InstanceMutex::create(std::string_view name) {
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, windows_impl::wide(name).c_str());
  DWORD error = ::GetLastError();
  if (handle == nullptr) return windows_impl::win_error(error, fmt::format("failed to create mutex {}", name));
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    // The system's own text, as the one who asks shows it.
    return Error(windows_impl::system_message(kErrorAlreadyExists)).with(SystemError{kErrorAlreadyExists});
  }
  return InstanceMutex(windows_impl::handle_int(handle));
}

InstanceMutex::InstanceMutex(InstanceMutex&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceMutex::~InstanceMutex() {
  if (fd_ != -1) ::CloseHandle(windows_impl::int_handle(fd_));
}

}  // namespace platform
