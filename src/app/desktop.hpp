#pragma once

#include <cstdint>
#include <memory>

#include "config/kestrin/kestrin.hpp"
#include "platform/tray.hpp"
#include "core/notify/desktop_surface.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

// What start-up asks of the desktop subsystems around the core: the main
// window, the tray, global hotkeys, lightweight mode, the profile timer and
// automatic backups. Each verb does what its subsystem does at start-up; a
// shell without such a facility answers with an error the step logs.
namespace app {

struct AutoBackupSettings {
  std::uint64_t interval_hours = 24;
  bool schedule_enabled = false;
  bool on_change = true;
  bool operator==(const AutoBackupSettings&) const = default;
};
AutoBackupSettings auto_backup_settings(const IKestrin& settings);

// Its notification and main-window verbs serve the back end through the
// application handle (desktop::DesktopSurface).
class Desktop : public desktop::DesktopSurface {
 public:
  // window_manager::create_main_window.
  virtual runtime::Task<bool> create_main_window(bool should_create) = 0;
  // window_manager::show_main_window, leaving lightweight mode first.
  virtual void restore_main_window() = 0;
  // The tray icon "quenor-tray"; `left_click_menu` opens its menu on a left click.
  virtual runtime::Task<Status> create_tray(bool left_click_menu) = 0;
  virtual runtime::Task<Status> timer_init() = 0;
  virtual runtime::Task<void> hotkey_init(bool skip) = 0;
  virtual runtime::Task<void> enter_lightweight_mode() = 0;
  virtual bool lightweight_active() const = 0;
  virtual void apply_auto_backup_settings(AutoBackupSettings settings) = 0;
  void refresh_backup_schedule(std::uint64_t interval_hours, bool enabled, bool on_change) final {
    apply_auto_backup_settings({interval_hours, enabled, on_change});
  }
};

// Makes `host` the tray's host and creates "quenor-tray" on it with the
// tray's click intakes.
runtime::Task<Status> create_tray_on(std::shared_ptr<platform::TrayHost> host, bool left_click_menu);

// The desktop of the headless shell: no window or global keys, the tray is
// the stand-in model, and notifications go to the log; automatic backups run
// as everywhere.
std::shared_ptr<Desktop> make_headless_desktop();

}  // namespace app
