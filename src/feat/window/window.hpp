#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/task.hpp"

// The client's own end (quit and restart share one cleanup), the cleanup
// when the session ends under it, and the open-or-close toggle of the main
// window.
namespace window {

struct CleanupReport {
  std::optional<std::string> failure_text;  // the core stop's error chain
  bool core_stopped = false;
  bool all_cleanup_successful = false;  // also every layer saved
  bool operator==(const CleanupReport&) const = default;
};

// Marks the application exiting, saves the drafted layers and stops the
// core (system proxy off first). A failed stop clears the exiting flag and
// sends the notice `notice_status` with the failure text.
runtime::Task<CleanupReport> interactive_cleanup(std::string_view notice_status);
// The cleanup, then the local server stopped and the shell asked to exit;
// a failed core stop cancels the quit.
runtime::Task<void> quit();

// The end of the session, not refusable: a core stop bounded to 2 s on a
// thread and runtime of its own, waited for at most 3 s. Absent when
// abandoned.
std::optional<CleanupReport> session_end_cleanup();

// The open-or-close hotkey: leaves lightweight mode when it is on, else
// toggles the main window and logs the outcome.
runtime::Task<void> toggle_main_window();

}  // namespace window

namespace clash {

// The cleanup, then the local server stopped and the program started anew;
// a failed core stop cancels the restart and returns.
runtime::Task<void> restart_app();

}  // namespace clash
