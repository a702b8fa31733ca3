#include "platform/identity.hpp"

#include <windows.h>

#include <lmcons.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/token.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

Result<std::string> process_user_sid() {
  return windows_impl::process_handle_user_sid(::GetCurrentProcess()).context("failed to read the process user");
}

Result<std::string> process_user_name() {
  wchar_t name[UNLEN + 1] = {};
  DWORD size = UNLEN + 1;
  if (!::GetUserNameW(name, &size)) return windows_impl::last_error("failed to read the process user's name");
  return windows_impl::narrow(name);
}

Result<bool> process_is_elevated() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return windows_impl::last_error("failed to open the process token");
  }
  windows_impl::Handle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = sizeof(elevation);
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, size, &size)) {
    return windows_impl::last_error("failed to read the token's elevation");
  }
  return elevation.TokenIsElevated != 0;
}

bool is_system_sid(std::string_view sid) { return sid == "S-1-5-18"; }

}  // namespace platform
