#include "platform/notification.hpp"

#include <optional>

#include "platform/windows/notify_icon.hpp"
#include "platform/windows/ui_loop.hpp"

namespace platform {

// A desktop program of this kind without a package identity shows its
// notifications as its notify icon's balloon; Windows 10 and later turn
// that into a toast.
Status show_notification(std::string_view title, std::string_view body) {
  std::optional<Status> shown;
  bool ran = ui::invoke([&] { shown = windows_impl::show_balloon(title, body); });
  if (!ran) return Error("the desktop's notifications are not open (no window loop)");
  return std::move(*shown);
}

}  // namespace platform
