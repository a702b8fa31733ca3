#pragma once

#include <string>

#include "error/result.hpp"

namespace platform {

// The user SID of the current process token in its string form. On Linux the
// effective uid stands in as "S-1-22-1-<uid>" (the Unix-user authority), so
// the text has the shape a Windows SID has and the client code maps 1:1.
Result<std::string> process_user_sid();

// The account name of the process user.
Result<std::string> process_user_name();

// Whether the process runs elevated (an elevated token; root here).
Result<bool> process_is_elevated();

// Whether the SID names the operating system itself (LocalSystem on Windows,
// root here): a pipe server or peer of that identity is trusted like our own.
bool is_system_sid(std::string_view sid);

}  // namespace platform
