#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/bridge/bridge.hpp"
#include "app/gtk/page_replies.hpp"
#include "platform/web_window.hpp"

namespace app::gtk {

// One webview as the bridge's page: messages go to the page's shim in the
// order posted, a large one as the key the shim fetches it by from
// `replies`. Posting to a window that is gone does nothing.
class WebviewPage final : public bridge::PageSink {
 public:
  WebviewPage(std::weak_ptr<platform::WebWindow> window, std::shared_ptr<PageReplies> replies)
      : window_(std::move(window)), replies_(std::move(replies)) {}
  void post(std::string message) override;

 private:
  std::weak_ptr<platform::WebWindow> window_;
  std::shared_ptr<PageReplies> replies_;
};

}  // namespace app::gtk
