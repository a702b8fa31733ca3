#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/embedded_assets.hpp"
#include "platform/web_window.hpp"

// What the webview's application scheme serves: the packed front end, with
// the content-security policy on every HTML document, and the cached icons
// below /icons/ from the data home's "icons" folder.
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

 private:
  const app_context::EmbeddedAssets& assets_;
  mutable std::mutex lock_;
  std::string policy_;
};

}  // namespace app::gtk
