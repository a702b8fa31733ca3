#pragma once

#include <optional>
#include <string>
#include <vector>

// What the X server shows of a process: its viewable top-level window, and
// closing it.
namespace app_testing {

struct ShownWindow {
  std::string title;
  int width = 0;
  int height = 0;
  int x = 0;  // on the root window
  int y = 0;
  // The names in its _NET_WM_STATE, such as "_NET_WM_STATE_MAXIMIZED_VERT".
  std::vector<std::string> states;
  // False when its _MOTIF_WM_HINTS ask for no frame.
  bool decorated = true;
};

std::optional<ShownWindow> shown_window_of(const std::string& display_name, int pid);
// Whether that window shows more than one colour: a page has drawn into it,
// where a window mapped before its page's first frame shows only its
// background.
bool painted_window_of(const std::string& display_name, int pid);
// Asks that window to close, as its title bar's close button does; false
// when there is none.
bool close_shown_window(const std::string& display_name, int pid);
// Moves and resizes that window, as a user does by dragging its frame; false
// when there is none.
bool place_shown_window(const std::string& display_name, int pid, int x, int y, int width, int height);

}  // namespace app_testing
