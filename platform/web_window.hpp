#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "platform/window.hpp"

// Windows that each hold one webview showing the application's own content
// from a custom scheme, as both toolkits make them (WebKitGTK here, WebView2
// on Windows). Pages post text to the program through
// window.webkit.messageHandlers.quenor.postMessage; the program hands text
// back to the page's shim (window.__QUENOR_IPC__.__deliver).
//   windows->on_page_message([](auto window, auto message) { window->post_message("..."); });
namespace platform {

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

class WebWindow : public Window {
 public:
  // Runs `script` in the window's page after every script queued before it.
  virtual void evaluate_script(std::string script) = 0;
  // Hands `text` to the page's shim, in the order posted.
  virtual void post_message(std::string text) = 0;
};

class WebWindowSystem : public WindowSystem {
 public:
  // Both run on the loop thread; set them before the first window is built.
  virtual void on_page_message(std::function<void(const std::shared_ptr<WebWindow>&, PageMessage)> handler) = 0;
  virtual void on_window_built(std::function<void(const std::shared_ptr<WebWindow>&)> handler) = 0;
  virtual std::shared_ptr<WebWindow> find_web(std::string_view label) const = 0;
};

// The page address of `app_path` in the application's scheme:
// "<scheme>://localhost<app_path>".
std::string app_page_uri(std::string_view scheme, std::string_view app_path);
// `text` as a JSON string literal, for the scripts and web messages that
// carry page messages.
std::string json_string(std::string_view text);

}  // namespace platform
