#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/notify/events.hpp"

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
  bool is_exiting() const { return exiting_.load(); }

  // The core control client of the running core's manager; null before the
  // manager is installed.
  void set_mihomo(std::shared_ptr<const mihomo::Mihomo> client);
  std::shared_ptr<const mihomo::Mihomo> mihomo() const;

  // The shell's desktop (notifications, the main window); null while none
  // is installed.
  void set_desktop(std::shared_ptr<desktop::DesktopSurface> surface);
  std::shared_ptr<desktop::DesktopSurface> desktop() const;

 private:
  Handle() = default;

  mutable std::mutex lock_;  // guards sink_, mihomo_ and desktop_; the sink runs outside it
  std::shared_ptr<const EventSink> sink_;
  std::shared_ptr<const mihomo::Mihomo> mihomo_;
  std::shared_ptr<desktop::DesktopSurface> desktop_;
  std::atomic<bool> exiting_{false};
};

}  // namespace handle
