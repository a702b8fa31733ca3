#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "platform/window.hpp"

// Toolkit windows, each holding one webview that shows the application's
// own content from a custom scheme. Pages talk to the program through the
// script message handler "quenor"; the program answers by running script in
// the page. Calls off the loop thread run on it and wait.
//   auto windows = platform::gtk::GtkWindowSystem::make(settings);
//   windows->on_page_message([](auto window, auto message) { ... });
//   auto window = windows->build(options);
namespace platform::gtk {

// The answer to one request of the application's scheme.
struct SchemeReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A message a page posted; `app_origin` when the page is the scheme's own.
struct PageMessage {
  std::string text;
  std::string page_uri;
  bool app_origin = false;
};

struct WebSettings {
  std::string scheme;              // the application's content, as <scheme>://localhost/...
  std::filesystem::path data_dir;  // local storage and other website data
  std::filesystem::path cache_dir;
  // Runs on the loop thread for every request of the scheme.
  std::function<SchemeReply(std::string_view path)> serve;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

class WebWindow : public platform::Window {
 public:
  // Runs `script` in the window's page after every script queued before it.
  virtual void evaluate_script(std::string script) = 0;
  virtual Result<Position> outer_position() const = 0;
};

class GtkWindowSystem : public platform::WindowSystem {
 public:
  static std::shared_ptr<GtkWindowSystem> make(WebSettings settings);

  // Both run on the loop thread; set them before the first window is built.
  virtual void on_page_message(std::function<void(const std::shared_ptr<WebWindow>&, PageMessage)> handler) = 0;
  virtual void on_window_built(std::function<void(const std::shared_ptr<WebWindow>&)> handler) = 0;
  virtual std::shared_ptr<WebWindow> find_web(std::string_view label) const = 0;
};

// The page address of `app_path` in the application's scheme.
std::string app_page_uri(std::string_view scheme, std::string_view app_path);

}  // namespace platform::gtk
