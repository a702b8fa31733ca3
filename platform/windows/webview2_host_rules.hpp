#pragma once

#include <windows.h>

// What the host window passes on to its webview.
//   if (activation_moves_focus(wparam)) controller->MoveFocus(...);
namespace platform::webview2 {

// The window became the active one, by a click or otherwise (Alt-Tab): the
// webview takes the keyboard focus, or keystrokes stay with the host.
inline bool activation_moves_focus(WPARAM wparam) {
  WORD state = LOWORD(wparam);
  return state == WA_ACTIVE || state == WA_CLICKACTIVE;
}

// The page's scale on a monitor of `dpi`.
inline double rasterization_scale(UINT dpi) { return dpi / 96.0; }

}  // namespace platform::webview2
