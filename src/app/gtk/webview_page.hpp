#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/bridge/bridge.hpp"
#include "platform/linux/gtk_windows.hpp"

namespace app::gtk {

// The script that hands one message text to the page's shim.
std::string deliver_script(std::string_view message);

// One webview as the bridge's page: messages become deliver scripts, run in
// the order posted. Posting to a window that is gone does nothing.
class WebviewPage final : public bridge::PageSink {
 public:
  explicit WebviewPage(std::weak_ptr<platform::gtk::WebWindow> window) : window_(std::move(window)) {}
  void post(std::string message) override;

 private:
  std::weak_ptr<platform::gtk::WebWindow> window_;
};

}  // namespace app::gtk
