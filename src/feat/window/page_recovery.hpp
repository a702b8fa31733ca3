#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window.hpp"

// What the main window does when the process rendering its page ends. The
// first end, or one a minute or more after the last, reloads the page at
// once and leaves the window as it was: the reload's end does not show a
// hidden window, as a first page load's end would. A second end within the
// minute shows a message box whose button reloads the page.
//   auto recovery = std::make_shared<resolve::window::PageRecovery>();
//   options.on_page_load = [recovery](PageLoad load) { if (!recovery->takes(load)) show...; };
//   recovery->watch(window);
namespace resolve::window {

class PageRecovery : public std::enable_shared_from_this<PageRecovery> {
 public:
  // Two ends closer together than this ask the user before the reload.
  static constexpr std::uint64_t kRepeatMillis = 60'000;

  // Listens on `window` for the end of its page process.
  void watch(const std::shared_ptr<platform::Window>& window);
  // True for the load of a reload made here, whose end leaves the window as
  // it is; false for every other load.
  bool takes(platform::PageLoad load);

 private:
  void ended(const std::weak_ptr<platform::Window>& window, const std::string& reason);
  void reload(platform::Window& window);

  std::mutex lock_;
  std::optional<std::uint64_t> last_end_;
  bool reloading_ = false;
};

}  // namespace resolve::window
