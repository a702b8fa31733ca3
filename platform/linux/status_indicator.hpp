#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"

namespace platform::gtk {

// A status-notifier item on the session bus, shown by the desktop's tray
// host. The host loads pictures by name from one folder of PNG files.
// Built and changed on the toolkit's loop thread.
class StatusIndicator {
 public:
  using MenuHandler = std::function<void(std::string_view menu_id)>;

  struct Options {
    std::string id;
    std::filesystem::path icon_folder;
    std::string icon_name;  // a PNG file in the folder, without ".png"
    std::string title;
    MenuHandler on_menu_event;
  };

  // Lets go of the item on the toolkit's loop.
  virtual ~StatusIndicator() = default;
  // Shows `items` and gives back the items shown before, for the caller to
  // free where it suits.
  virtual std::vector<MenuItem> set_menu(std::vector<MenuItem> items) = 0;
  virtual void set_icon(const std::string& icon_name) = 0;
  virtual void set_title(const std::string& title) = 0;
};

}  // namespace platform::gtk
