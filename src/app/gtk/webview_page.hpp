#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/bridge/bridge.hpp"
#include "platform/web_window.hpp"

namespace app::gtk {

// One webview as the bridge's page: messages go to the page's shim in the
// order posted. Posting to a window that is gone does nothing.
class WebviewPage final : public bridge::PageSink {
 public:
  explicit WebviewPage(std::weak_ptr<platform::WebWindow> window) : window_(std::move(window)) {}
  void post(std::string message) override;

 private:
  std::weak_ptr<platform::WebWindow> window_;
};

}  // namespace app::gtk
