#include "platform/named_mutex.hpp"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/sid.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

// The system and the administrators own it; its creator may read its
// permissions; every signed-in user may wait on it and release it.
constexpr std::string_view kMutexSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;RC;;;OW)(A;;0x00100001;;;AU)";

HANDLE mutex_handle(int value) { return windows_impl::int_handle(value); }

}  // namespace

Result<NamedMutex> NamedMutex::create_or_open(std::string_view name) {
  QN_TRY(auto descriptor, windows_impl::descriptor_from_sddl(kMutexSddl));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  HANDLE handle = ::CreateMutexExW(&attributes, windows_impl::wide(name).c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  if (handle == nullptr) return windows_impl::last_error(fmt::format("failed to open mutex {}", name));
  return NamedMutex(windows_impl::handle_int(handle));
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : fd_(std::exchange(other.fd_, -1)), held_(other.held_) {
  other.held_ = false;
}

NamedMutex::~NamedMutex() {
  release();
  if (fd_ != -1) ::CloseHandle(mutex_handle(fd_));
}

Result<MutexWait> NamedMutex::try_wait() {
  switch (::WaitForSingleObject(mutex_handle(fd_), 0)) {
    case WAIT_OBJECT_0:
      held_ = true;
      return MutexWait::Acquired;
    case WAIT_ABANDONED:
      held_ = true;
      return MutexWait::Abandoned;
    case WAIT_TIMEOUT:
      return MutexWait::Busy;
    default:
      return windows_impl::last_error("failed to wait for the mutex");
  }
}

void NamedMutex::release() {
  if (!held_) return;
  held_ = false;
  ::ReleaseMutex(mutex_handle(fd_));
}

}  // namespace platform
