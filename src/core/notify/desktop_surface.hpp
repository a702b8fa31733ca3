#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

// What back-end code asks of the desktop it runs on: desktop notifications,
// the state of the main window, and what a settings patch changes on the
// desktop (tray, hotkeys, language, lightweight mode, the profile timer). The shell installs its desktop in the
// application handle; without one there is no window and nothing to show.
namespace desktop {

enum class NotificationKind : std::uint8_t {
  DashboardToggled,
  ClashModeChanged,
  SystemProxyToggled,
  SystemProxyFailed,
  SystemProxyGuardStopped,
  TunModeToggled,
  LightweightModeEntered,
  ProfilesReactivated,
  AppQuit,
};

// A kind with a state (on or off) takes ".on" or ".off" as its body key;
// ClashModeChanged puts `mode` in place of every "{mode}" of its body.
struct NotificationEvent {
  NotificationKind kind = NotificationKind::SystemProxyFailed;
  std::optional<bool> state;
  std::string mode;
  bool operator==(const NotificationEvent&) const = default;
};

// "dashboardToggled", "clashModeChanged", ... "appQuit".
std::string_view kind_name(NotificationKind kind);
// "notifications.<kind>.title"; "notifications.<kind>.body", ".on" or ".off".
std::string title_key(const NotificationEvent& event);
std::string body_key(const NotificationEvent& event);

enum class WindowState : std::uint8_t { NotExist, Minimized, VisibleFocused, VisibleUnfocused, Hidden };
std::string_view debug_name(WindowState state);

class DesktopSurface {
 public:
  virtual ~DesktopSurface() = default;
  // The window labelled "main".
  virtual WindowState main_window_state() const = 0;

  // The tray "quenor-tray": menu (with the proxy groups), icon from the
  // latest settings, tooltip, and whether a left click opens the menu.
  virtual runtime::Task<Status> rebuild_tray_menu() = 0;
  virtual runtime::Task<Status> update_tray_icon() = 0;
  virtual runtime::Task<void> update_tray_tooltip() = 0;
  // The menu's check states (without the proxy groups), icon and tooltip.
  virtual runtime::Task<Status> update_tray_part() = 0;
  virtual Status set_tray_menu_on_left_click(bool on) = 0;
  // Re-registers the global hotkeys from the list ("Key,function" entries).
  virtual runtime::Task<Status> update_hotkeys(std::vector<std::string> hotkeys) = 0;
  virtual void apply_language(std::string language) = 0;
  // Automatic lightweight mode: the close listener is armed only while the
  // generation read before is still current.
  virtual std::uint64_t close_listener_generation() const = 0;
  virtual void arm_close_listener(std::uint64_t generation) = 0;
  virtual void disable_auto_lightweight_mode() = 0;
  // Asks the profile timer scheduler to refresh its schedule.
  virtual runtime::Task<Status> refresh_timer() = 0;
  // The automatic-backup schedule: interval within 1..168 hours.
  virtual void refresh_backup_schedule(std::uint64_t interval_hours, bool enabled, bool on_change) = 0;
};

// The answers of a desktop that lacks the facilities: refreshes of a missing
// tray warn and succeed, the click switch fails "Failed to get main tray",
// the stopped timer fails. Every call is recorded in order.
class MissingFacilities {
 public:
  runtime::Task<Status> rebuild_tray_menu();
  runtime::Task<Status> update_tray_icon();
  runtime::Task<void> update_tray_tooltip();
  runtime::Task<Status> update_tray_part();
  Status set_tray_menu_on_left_click(bool on);
  runtime::Task<Status> update_hotkeys(std::vector<std::string> hotkeys);
  void apply_language(std::string language);
  std::uint64_t close_listener_generation() const;
  void arm_close_listener(std::uint64_t generation);
  void disable_auto_lightweight_mode();
  runtime::Task<Status> refresh_timer();

  // "rebuild_tray_menu", "update_tray_icon", "update_tray_tooltip", "update_tray_part",
  // "set_tray_menu_on_left_click <on>", "update_hotkeys <n>",
  // "apply_language <text>", "arm_close_listener <generation>",
  // "disable_auto_lightweight_mode", "refresh_timer".
  std::vector<std::string> calls() const;
  void clear_calls();

 private:
  void record(std::string call);

  mutable std::mutex lock_;
  std::vector<std::string> calls_;
  std::uint64_t generation_ = 0;
};

// The title and body of the kind in the current locale, "{mode}" replaced.
struct NotificationText {
  std::string title;
  std::string body;
};
NotificationText notification_text(const NotificationEvent& event);
// Shows the text through handle::Handle::notify_desktop on a task of its
// own and returns without waiting for the server; callers never learn of a
// failure.
runtime::Task<void> show_notification(NotificationEvent event);
// Through the desktop installed in the application handle.
WindowState main_window_state();

}  // namespace desktop
