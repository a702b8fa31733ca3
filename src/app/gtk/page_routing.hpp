#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/bridge/bridge.hpp"
#include "app/gtk/webview_page.hpp"
#include "platform/web_window.hpp"

namespace app::gtk {

// Every webview of `windows` as a page of `bridge`: its messages reach the
// bridge with their origin, and its window's events reach every page as
// "window://..." events. On the loop thread.
class PageRouting {
 public:
  PageRouting(std::shared_ptr<platform::WebWindowSystem> windows, std::shared_ptr<bridge::Bridge> bridge)
      : windows_(std::move(windows)), bridge_(std::move(bridge)) {}

  void adopt(const std::shared_ptr<platform::WebWindow>& window);
  void receive(const std::shared_ptr<platform::WebWindow>& window, platform::PageMessage message);

 private:
  std::shared_ptr<platform::WebWindowSystem> windows_;
  std::shared_ptr<bridge::Bridge> bridge_;
  std::map<std::string, std::shared_ptr<WebviewPage>> pages_;
};

}  // namespace app::gtk
