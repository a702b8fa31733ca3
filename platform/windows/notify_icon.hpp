#pragma once

#include <string_view>

#include "error/result.hpp"

// The notify icons of the desktop tray host (platform/tray.hpp's
// make_desktop_tray_host on Windows) and the balloon notification one of
// them shows; on the window loop (platform/windows/ui_loop.hpp).
namespace platform::windows_impl {

// Shows `title` and `body` as the balloon of the first notify icon the
// process has; Windows 10 and later show it as a toast of the program.
// Fails when the process has no notify icon. On the window loop.
Status show_balloon(std::string_view title, std::string_view body);

}  // namespace platform::windows_impl
