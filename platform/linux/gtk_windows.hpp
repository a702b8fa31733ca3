#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "platform/web_window.hpp"

// Toolkit windows, each holding one webview that shows the application's
// own content from a custom scheme. Pages talk to the program through the
// script message handler "quenor"; the program answers by running script in
// the page. Calls off the loop thread run on it and wait.
//   auto windows = platform::gtk::GtkWindowSystem::make(settings);
//   windows->on_page_message([](auto window, auto message) { ... });
//   auto window = windows->build(options);
namespace platform::gtk {

using platform::PageMessage;
using platform::Position;
using platform::SchemeReply;
using platform::WebWindow;

struct WebSettings {
  std::string scheme;              // the application's content, as <scheme>://localhost/...
  std::filesystem::path data_dir;  // local storage and other website data
  std::filesystem::path cache_dir;
  // Runs on the loop thread for every request of the scheme.
  std::function<SchemeReply(std::string_view path)> serve;
};

class GtkWindowSystem : public platform::WebWindowSystem {
 public:
  static std::shared_ptr<GtkWindowSystem> make(WebSettings settings);
};

using platform::app_page_uri;

}  // namespace platform::gtk
