#pragma once

namespace platform::windows_impl {

// Whether the process's window station is the interactive one (WSF_VISIBLE).
// A service's is not: nothing shown there reaches a user, and a dialog there
// waits for an answer that never comes.
bool interactive_station();

}  // namespace platform::windows_impl
