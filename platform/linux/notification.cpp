#include "platform/notification.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

// The library keeps one connection to the server and is not thread-safe.
std::mutex& notify_lock() {
  static std::mutex lock;
  return lock;
}

// The outcome of one show; `server_gone` when the bus no longer knows the
// server the library talks to.
struct Shown {
  Status status;
  bool server_gone = false;
};

Shown show_once(const std::string& summary, const std::string& text) {
  if (!notify_is_initted() && !notify_init("Quenor")) return {Error("the notification library could not start")};
  NotifyNotification* notification = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
  GError* failure = nullptr;
  const bool shown = notify_notification_show(notification, &failure);
  g_object_unref(notification);
  if (shown) return {};
  std::string reason = failure != nullptr ? failure->message : "no reason given";
  const bool gone = failure != nullptr && g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
  if (failure != nullptr) g_error_free(failure);
  return {Error(reason).context("failed to show the desktop notification"), gone};
}

}  // namespace

Status show_notification(std::string_view title, std::string_view body) {
  std::lock_guard guard(notify_lock());
  std::string summary(title);
  std::string text(body);
  Shown first = show_once(summary, text);
  if (!first.server_gone) return first.status;
  // The library keeps talking to the server it first met, by that server's
  // own bus name; a restarted server has a new one. Nobody was shown the
  // notification, so start the library afresh and hand it to the new one.
  notify_uninit();
  return show_once(summary, text).status;
}

}  // namespace platform
