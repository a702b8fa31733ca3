#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "error/result.hpp"

// Message boxes and a small status popup, after the Windows facilities
// (MessageBoxIndirectW, a STATIC popup window with its message pump). Here
// GTK where a display opens; without one a box answers its default button.
//
// A recording responder takes their place when the platform root holds the
// hook "dialog-responder": each box is appended as one JSON line to
// <root>/dialogs/shown and answered by the first line of
// <root>/dialogs/answers (a button id, the line then removed), else by its
// default button; popups append their text to <root>/dialogs/popups and the
// screen is 1024 x 768 unless <root>/dialogs/screen holds "W H".
//   int pressed = platform::message_box({.text = "...", .caption = "...", .style = 0x144});
namespace platform {

// A top-level window (HWND; the X window id here); 0 is none.
using WindowId = std::uint64_t;

inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// The MB_* bits the dialogs read.
inline constexpr std::uint32_t kMbYesNo = 0x4;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;
inline constexpr std::uint32_t kMbUserIcon = 0x80;
inline constexpr std::uint32_t kMbDefButton2 = 0x100;
inline constexpr std::uint32_t kMbSetForeground = 0x10000;

struct MessageBoxParams {
  WindowId owner = 0;
  std::string text;
  std::string caption;
  std::uint32_t style = 0;
  // With kMbUserIcon: the icon resource's name and its PNG image.
  std::string icon_name;
  std::span<const std::uint8_t> icon_png;
};

// Shows the box and returns the pressed button's id; 0 when it could not be
// shown.
int message_box(const MessageBoxParams& params);

struct ScreenSize {
  int width = 0;
  int height = 0;
};
// The primary screen (GetSystemMetrics SM_CXSCREEN, SM_CYSCREEN); none when
// there is no screen.
std::optional<ScreenSize> primary_screen_size();

// A bordered, taskbar-less popup showing one centred line of text. It
// belongs to the thread that created it, which must pump its messages.
class PopupWindow {
 public:
  static Result<std::unique_ptr<PopupWindow>> create(const std::string& text, int x, int y, int width, int height);
  virtual ~PopupWindow() = default;  // destroys the window
  // Dispatches every message waiting for the window's thread.
  virtual void pump_messages() = 0;
};

}  // namespace platform
