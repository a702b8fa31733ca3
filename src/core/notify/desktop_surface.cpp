/*
 * Turns notification events into translated text, sends them on a task of their own, and supplies
 * the answers of a desktop without tray, hotkeys or profile timer. The kind and state of an event
 * select the translation keys, and the mode is filled in afterwards. MissingFacilities notes its
 * calls in a list under a mutex, which also guards the generation of the close listener.
 */
#include "core/notify/desktop_surface.hpp"

#include <fmt/format.h>

#include "core/notify/handle.hpp"
#include "i18n/i18n.hpp"
#include "runtime/runtime_handle.hpp"
#include "logging/log.hpp"

namespace desktop {

std::string_view kind_name(NotificationKind kind) {
  switch (kind) {
    case NotificationKind::DashboardToggled:
      return "dashboardToggled";
    case NotificationKind::ClashModeChanged:
      return "clashModeChanged";
    case NotificationKind::SystemProxyToggled:
      return "systemProxyToggled";
    case NotificationKind::SystemProxyFailed:
      return "systemProxyFailed";
    case NotificationKind::SystemProxyGuardStopped:
      return "systemProxyGuardStopped";
    case NotificationKind::TunModeToggled:
      return "tunModeToggled";
    case NotificationKind::LightweightModeEntered:
      return "lightweightModeEntered";
    case NotificationKind::ProfilesReactivated:
      return "profilesReactivated";
    case NotificationKind::AppQuit:
      return "appQuit";
  }
  // Reached only by a value outside the enumeration; it yields the same kind that
  // NotificationEvent has by default.
  return "systemProxyFailed";
}

std::string title_key(const NotificationEvent& event) {
  // TunModeToggled gives "notifications.tunModeToggled.title".
  return fmt::format("notifications.{}.title", kind_name(event.kind));
}

std::string body_key(const NotificationEvent& event) {
  // The first test asks whether a state is present and the second for its value, so a state of
  // false gives "off" and not "body".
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

NotificationText notification_text(const NotificationEvent& event) {
  NotificationText text{std::string(i18n::translate(title_key(event))), std::string(i18n::translate(body_key(event)))};
  // Other kinds keep a "{mode}" in their text as it is.
  if (event.kind != NotificationKind::ClashModeChanged) return text;
  constexpr std::string_view kMode = "{mode}";
  // The search goes on behind the inserted text, so a mode that itself contains "{mode}" cannot
  // loop. With the body "Now {mode}" and the mode "rule", the match at 4 gives "Now rule" and the
  // search resumes at 8.
  for (std::size_t at = text.body.find(kMode); at != std::string::npos;
       at = text.body.find(kMode, at + event.mode.size())) {
    text.body.replace(at, kMode.size(), event.mode);
  }
  return text;
}

namespace {

// Takes its strings by value because the task can outlive the caller that spawned it.
runtime::Task<void> notify_dropping_failure(std::string title, std::string body) {
  (void)co_await handle::Handle::global().notify_desktop(std::move(title), std::move(body));
}

}  // namespace

runtime::Task<void> show_notification(NotificationEvent event) {
  // The text is translated before the task is spawned, so it shows the locale at the time of the
  // call.
  NotificationText text = notification_text(event);
  runtime::spawn(notify_dropping_failure(std::move(text.title), std::move(text.body)));
  co_return;
}

WindowState main_window_state() {
  // The local pointer keeps the desktop alive during the call, even if another one is installed
  // meanwhile.
  std::shared_ptr<DesktopSurface> surface = handle::Handle::global().desktop();
  return surface ? surface->main_window_state() : WindowState::NotExist;
}

}  // namespace desktop

namespace desktop {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::tray";

}  // namespace

void MissingFacilities::record(std::string call) {
  // Takes the mutex itself, which is not recursive, so callers must not hold it when they record.
  std::lock_guard guard(lock_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> MissingFacilities::calls() const {
  std::lock_guard guard(lock_);
  // Returns a copy made under the lock, so the caller can read it while further calls are
  // recorded.
  return calls_;
}

void MissingFacilities::clear_calls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}

runtime::Task<Status> MissingFacilities::rebuild_tray_menu() {
  record("rebuild_tray_menu");
  QN_LOG_WARN(LogCategory::Tray, "Failed to update tray menu: tray not found");
  co_return Status{};
}

runtime::Task<Status> MissingFacilities::update_tray_icon() {
  record("update_tray_icon");
  QN_LOG_WARN(LogCategory::Tray, "Failed to update tray icon: tray not found");
  co_return Status{};
}

runtime::Task<void> MissingFacilities::update_tray_tooltip() {
  record("update_tray_tooltip");
  QN_LOG_WARN(LogCategory::Tray, "Failed to update tray tooltip: tray not found");
  co_return;
}

runtime::Task<Status> MissingFacilities::update_tray_part() {
  // One call is recorded although three warnings follow, one for each part of the tray.
  record("update_tray_part");
  QN_LOG_WARN(LogCategory::Tray, "Failed to update tray menu: tray not found");
  QN_LOG_WARN(LogCategory::Tray, "Failed to update tray icon: tray not found");
  QN_LOG_WARN(LogCategory::Tray, "Failed to update tray tooltip: tray not found");
  co_return Status{};
}

Status MissingFacilities::set_tray_menu_on_left_click(bool on) {
  // The flag is written as a word, for example "set_tray_menu_on_left_click true".
  record(fmt::format("set_tray_menu_on_left_click {}", on));
  return Error("Failed to get main tray");
}

runtime::Task<Status> MissingFacilities::update_hotkeys(std::vector<std::string> hotkeys) {
  // Only the number of hotkeys is recorded, so two entries give "update_hotkeys 2" whatever they
  // contain.
  record(fmt::format("update_hotkeys {}", hotkeys.size()));
  QN_LOG_WARN(LogCategory::Hotkey, "Failed to update hotkeys: global shortcuts are not available");
  co_return Status{};
}

void MissingFacilities::apply_language(std::string language) { record("apply_language " + language); }

std::uint64_t MissingFacilities::close_listener_generation() const {
  std::lock_guard guard(lock_);
  return generation_;
}

void MissingFacilities::arm_close_listener(std::uint64_t generation) {
  // The generation is recorded as it was passed and is not compared with the current one.
  record(fmt::format("arm_close_listener {}", generation));
}

void MissingFacilities::disable_auto_lightweight_mode() {
  // Recording has to come before the lock below, since record() locks the same mutex.
  record("disable_auto_lightweight_mode");
  std::lock_guard guard(lock_);
  // Makes generations read earlier stale: a caller that read 0 now finds 1.
  ++generation_;
}

runtime::Task<Status> MissingFacilities::refresh_timer() {
  record("refresh_timer");
  co_return Error("profile timer scheduler stopped");
}

}  // namespace desktop
