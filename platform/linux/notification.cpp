#include "platform/notification.hpp"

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

}  // namespace

Status show_notification(std::string_view title, std::string_view body) {
  std::lock_guard guard(notify_lock());
  if (!notify_is_initted() && !notify_init("Quenor")) return Error("the notification library could not start");
  std::string summary(title);
  std::string text(body);
  NotifyNotification* notification = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
  GError* failure = nullptr;
  const bool shown = notify_notification_show(notification, &failure);
  g_object_unref(notification);
  if (shown) return Status{};
  std::string reason = failure != nullptr ? failure->message : "no reason given";
  if (failure != nullptr) g_error_free(failure);
  return Error(reason).context("failed to show the desktop notification");
}

}  // namespace platform
