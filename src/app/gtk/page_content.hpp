#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/embedded_assets.hpp"
#include "app/gtk/page_replies.hpp"
#include "platform/web_window.hpp"

// What the webview's application scheme serves: the packed front end, with
// the content-security policy on every HTML document, the cached icons
// below /icons/ from the data home's "icons" folder, and the page messages
// waiting in `replies()` below /__quenor/reply/, each once.
namespace app::gtk {

inline constexpr std::string_view kAppScheme = "tarnwell-app";
// The origin of the application's own pages.
std::string app_origin();

class PageContent {
 public:
  explicit PageContent(const app_context::EmbeddedAssets& assets);

  // The sources pages may connect to besides the app origin (the core's
  // controller); applies to documents served from now on.
  void set_controller_sources(std::vector<std::string> sources);
  platform::SchemeReply serve(std::string_view path) const;
  const std::shared_ptr<PageReplies>& replies() const { return replies_; }

 private:
  const app_context::EmbeddedAssets& assets_;
  std::shared_ptr<PageReplies> replies_ = std::make_shared<PageReplies>();
  mutable std::mutex lock_;
  std::string policy_;
};

}  // namespace app::gtk
