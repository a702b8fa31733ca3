#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/task.hpp"

// What back-end code asks of the desktop it runs on: a desktop notification
// and the state of the main window. The shell installs its desktop in the
// application handle; without one there is no window and nothing to show.
namespace desktop {

enum class NotificationKind : std::uint8_t { SystemProxyToggled, SystemProxyFailed, TunModeToggled };

// A kind with a state (on or off) takes ".on" or ".off" as its body key.
struct NotificationEvent {
  NotificationKind kind = NotificationKind::SystemProxyFailed;
  std::optional<bool> state;
  bool operator==(const NotificationEvent&) const = default;
};

// "systemProxyToggled", "systemProxyFailed", "tunModeToggled".
std::string_view kind_name(NotificationKind kind);
// "notifications.<kind>.title"; "notifications.<kind>.body", ".on" or ".off".
std::string title_key(const NotificationEvent& event);
std::string body_key(const NotificationEvent& event);

enum class WindowState : std::uint8_t { NotExist, Minimized, VisibleFocused, VisibleUnfocused, Hidden };
std::string_view debug_name(WindowState state);

class DesktopSurface {
 public:
  virtual ~DesktopSurface() = default;
  virtual runtime::Task<void> show_notification(NotificationEvent event) = 0;
  // The window labelled "main".
  virtual WindowState main_window_state() const = 0;
};

// Through the desktop installed in the application handle.
runtime::Task<void> show_notification(NotificationEvent event);
WindowState main_window_state();

}  // namespace desktop
