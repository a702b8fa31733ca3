#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dialogs.hpp"

namespace platform {

// A visible top-level window with exactly this title that the process
// created. Every such window is looked at, not only the first of the title
// (EnumWindows with GetWindowThreadProcessId and IsWindowVisible; here the
// mapped top-level windows of the X display with their _NET_WM_PID). None
// when there is no display or no such window.
std::optional<WindowId> find_process_window(std::string_view title, std::uint32_t pid);

}  // namespace platform
