#include "core/notify/desktop_surface.hpp"

#include <fmt/format.h>

#include "core/notify/handle.hpp"

namespace desktop {

std::string_view kind_name(NotificationKind kind) {
  switch (kind) {
    case NotificationKind::SystemProxyToggled:
      return "systemProxyToggled";
    case NotificationKind::SystemProxyFailed:
      return "systemProxyFailed";
    case NotificationKind::TunModeToggled:
      return "tunModeToggled";
  }
  return "systemProxyFailed";
}

std::string title_key(const NotificationEvent& event) {
  return fmt::format("notifications.{}.title", kind_name(event.kind));
}

std::string body_key(const NotificationEvent& event) {
  std::string_view part = !event.state ? "body" : *event.state ? "on" : "off";
  return fmt::format("notifications.{}.{}", kind_name(event.kind), part);
}

std::string_view debug_name(WindowState state) {
  switch (state) {
    case WindowState::NotExist:
      return "NotExist";
    case WindowState::Minimized:
      return "Minimized";
    case WindowState::VisibleFocused:
      return "VisibleFocused";
    case WindowState::VisibleUnfocused:
      return "VisibleUnfocused";
    case WindowState::Hidden:
      return "Hidden";
  }
  return "NotExist";
}

runtime::Task<void> show_notification(NotificationEvent event) {
  std::shared_ptr<DesktopSurface> surface = handle::Handle::global().desktop();
  if (surface) co_await surface->show_notification(event);
}

WindowState main_window_state() {
  std::shared_ptr<DesktopSurface> surface = handle::Handle::global().desktop();
  return surface ? surface->main_window_state() : WindowState::NotExist;
}

}  // namespace desktop
