/*
 * Stands in for the desktop in tests by forwarding calls to a MissingFacilities member, whose call
 * list calls() returns and clear_calls() empties. Two things bypass that list: main_window_state()
 * answers NotExist and leaves no entry, and backup schedules go to a vector of their own. A test
 * calls install() first, sets fail_tray or on_click_switch as needed, runs the code under test and
 * then reads the records.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"

namespace desktop::testing {

// A desktop without tray, global keys or timer, as the headless shell has,
// installed in the application handle for its lifetime. It records every
// call in order; a test may make the tray refreshes fail or run a step when
// the click switch is asked for.
class RecordingDesktop final : public DesktopSurface {
 public:
  static std::shared_ptr<RecordingDesktop> install() {
    auto desktop = std::make_shared<RecordingDesktop>();
    handle::Handle::global().set_desktop(desktop);
    return desktop;
  }
  ~RecordingDesktop() override = default;

  // Read only after the forwarded call has finished, so a refresh that is made to fail still
  // appears in calls().
  bool fail_tray = false;
  std::function<void()> on_click_switch;

  std::vector<std::string> calls() const { return missing_.calls(); }
  void clear_calls() { missing_.clear_calls(); }

  WindowState main_window_state() const override { return WindowState::NotExist; }
  runtime::Task<Status> rebuild_tray_menu() override {
    Status done = co_await missing_.rebuild_tray_menu();
    if (fail_tray) co_return Error("tray menu cannot be built");
    co_return done;
  }
  runtime::Task<Status> update_tray_icon() override {
    Status done = co_await missing_.update_tray_icon();
    if (fail_tray) co_return Error("tray icon cannot be drawn");
    co_return done;
  }
  runtime::Task<void> update_tray_tooltip() override { return missing_.update_tray_tooltip(); }
  runtime::Task<Status> update_tray_part() override {
    Status done = co_await missing_.update_tray_part();
    if (fail_tray) co_return Error("tray menu cannot be built");
    co_return done;
  }
  Status set_tray_menu_on_left_click(bool on) override {
    // The step runs before the call is forwarded, so calls() read inside it does not yet hold this
    // switch. An unset function is skipped.
    if (on_click_switch) on_click_switch();
    return missing_.set_tray_menu_on_left_click(on);
  }
  runtime::Task<Status> update_hotkeys(std::vector<std::string> hotkeys) override {
    return missing_.update_hotkeys(std::move(hotkeys));
  }
  void apply_language(std::string language) override { missing_.apply_language(std::move(language)); }
  std::uint64_t close_listener_generation() const override { return missing_.close_listener_generation(); }
  void arm_close_listener(std::uint64_t generation) override { missing_.arm_close_listener(generation); }
  void disable_auto_lightweight_mode() override { missing_.disable_auto_lightweight_mode(); }
  runtime::Task<Status> refresh_timer() override { return missing_.refresh_timer(); }
  void refresh_backup_schedule(std::uint64_t interval_hours, bool enabled, bool on_change) override {
    // Interval, enabled and on_change are joined by spaces: 24 hours, enabled, not on change gives
    // "24 true false". clear_calls() does not empty this list.
    backups.push_back(fmt::format("{} {} {}", interval_hours, enabled, on_change));
  }

  std::vector<std::string> backups;

 private:
  MissingFacilities missing_;
};

}  // namespace desktop::testing
