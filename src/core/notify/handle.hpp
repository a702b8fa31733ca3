#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/notify/events.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"
#include "platform/window.hpp"

namespace mihomo {
class Mihomo;
}

namespace desktop {
class DesktopSurface;
}

namespace handle {

// Receives every event the back end emits; the window's event loop in the
// running client, a recorder in tests.
using EventSink = std::function<void(const KestrinEventPayloads&)>;

// The process-wide handle of the application shell.
class Handle {
 public:
  static Handle& global();

  // Hands the event to the sink; dropped while the application exits or
  // before a sink is installed (there is no window yet to show it).
  void emit_event(KestrinEventPayloads event) const;

  void set_event_sink(EventSink sink);
  void set_exiting(bool exiting) { exiting_.store(exiting); }
  void mark_exiting() { set_exiting(true); }
  void clear_exiting() { set_exiting(false); }
  bool is_exiting() const { return exiting_.load(); }

  // A notice for the window: "kestrin://notice-message" with [status, message].
  void notice_message(std::string_view status, std::string message) const;

  // The shell's windows; the main window is looked up by its label "main"
  // each time, never kept.
  void set_windows(std::shared_ptr<platform::WindowSystem> windows);
  std::shared_ptr<platform::WindowSystem> windows() const;
  std::shared_ptr<platform::Window> get_main_window() const;

  // What the shell does when the application ends itself: exit with a code,
  // or start the program anew. Unset, both do nothing.
  struct AppControl {
    std::function<void(std::int32_t)> exit;
    std::function<void()> restart;
  };
  void set_app_control(AppControl control);
  void request_exit(std::int32_t code) const;
  void request_restart() const;

  // The core control client of the running core's manager; null before the
  // manager is installed.
  void set_mihomo(std::shared_ptr<const mihomo::Mihomo> client);
  std::shared_ptr<const mihomo::Mihomo> mihomo() const;

  // One desktop notification with the title and body, shown from a
  // blocking thread; the notification server's failure comes back.
  runtime::Task<Status> notify_desktop(std::string title, std::string body) const;

  // The shell's desktop (tray, hotkeys, the main window); null while none
  // is installed.
  void set_desktop(std::shared_ptr<desktop::DesktopSurface> surface);
  std::shared_ptr<desktop::DesktopSurface> desktop() const;

 private:
  Handle() = default;

  mutable std::mutex lock_;  // guards the members below; the sink and controls run outside it
  std::shared_ptr<const EventSink> sink_;
  std::shared_ptr<const mihomo::Mihomo> mihomo_;
  std::shared_ptr<desktop::DesktopSurface> desktop_;
  std::shared_ptr<platform::WindowSystem> windows_;
  std::shared_ptr<const AppControl> control_;
  std::atomic<bool> exiting_{false};
};

}  // namespace handle
