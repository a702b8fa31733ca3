#pragma once

#include <string_view>

#include "error/result.hpp"

// The desktop's notifications, after the Windows toast notifier: one
// notification with a title and a body and nothing else of the client's
// choosing (no icon, sound or actions). On Linux it goes to the session's
// notification server over D-Bus. Blocking (the server answers each one):
// call it from a blocking thread, never a runtime worker. Safe from any
// thread; notifications are handed over one at a time.
namespace platform {

Status show_notification(std::string_view title, std::string_view body);

}  // namespace platform
