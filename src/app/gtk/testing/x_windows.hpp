#pragma once

#include <optional>
#include <string>

// What the X server shows of a process: its viewable top-level window, and
// closing it.
namespace app_testing {

struct ShownWindow {
  std::string title;
  int width = 0;
  int height = 0;
};

std::optional<ShownWindow> shown_window_of(const std::string& display_name, int pid);
// Asks that window to close, as its title bar's close button does; false
// when there is none.
bool close_shown_window(const std::string& display_name, int pid);

}  // namespace app_testing
