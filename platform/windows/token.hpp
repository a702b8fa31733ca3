#pragma once

#include <windows.h>

#include <string>

#include "error/result.hpp"

namespace platform::windows_impl {

// The user SID text of a token (TokenUser).
Result<std::string> token_user_sid(HANDLE token);

// The user SID text of the process behind the handle, read from its token.
Result<std::string> process_handle_user_sid(HANDLE process);

// The user SID text of the process with this id.
Result<std::string> process_id_user_sid(DWORD pid);

// Whether the SID names the current process user or the system.
Result<bool> is_trusted_sid(const std::string& sid);

}  // namespace platform::windows_impl
