#include "platform/sized_thread.hpp"

#include <windows.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {
namespace {

DWORD WINAPI run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

Status run_on_sized_thread(std::size_t stack_bytes, std::function<void()> body) {
  windows_impl::Handle thread(
      ::CreateThread(nullptr, stack_bytes, run_body, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread.valid()) return windows_impl::last_error("failed to start a thread");
  ::WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace platform
