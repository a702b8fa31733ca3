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

// Top-level windows, each holding one WebView2 webview that shows the
// application's own content from a custom scheme, answered from the
// webview's resource requests. Pages post to the program with
// window.webkit.messageHandlers.quenor.postMessage(text), as on the other
// toolkit (a document-start script maps it onto the webview's own
// messages); the program answers with web messages or scripts. Calls off the
// loop thread (platform/windows/ui_loop.hpp) run on it and wait.
//   QN_TRY(auto windows, platform::webview2::WebViewWindowSystem::make(settings));
//   windows->on_page_message([](auto window, auto message) { ... });
//   auto window = windows->build(options);
namespace platform::webview2 {

struct SchemeReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct PageMessage {
  std::string text;
  std::string page_uri;
  bool app_origin = false;
};

struct WebSettings {
  std::string scheme;              // as <scheme>://localhost/...
  std::filesystem::path data_dir;  // the webview's user data folder
  std::string language;            // the pages' language, empty: the system's
  // Runs on the loop thread for every request of the scheme.
  std::function<SchemeReply(std::string_view path)> serve;
  // The webview's processes failed: `reloaded` for the first failure in a
  // minute (the page was loaded again), false for a second one (the page
  // stays as it is). On the loop thread.
  std::function<void(std::string_view label, bool reloaded)> process_failed;
  // The webview could not be made for a window (the environment or its
  // controller failed); the window stays empty. On the loop thread.
  std::function<void(std::string_view label, const Error& error)> webview_failed;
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
  // Hands `text` to the page's message shim (window.__QUENOR_IPC__.__deliver)
  // as a web message, in the order posted.
  virtual void post_message(std::string text) = 0;
  virtual Result<Position> outer_position() const = 0;
};

class WebViewWindowSystem : public platform::WindowSystem {
 public:
  // Finds the runtime first: fails with kRuntimeMissing
  // (platform/windows/webview2_runtime.hpp) when there is none. The loop
  // must be open.
  static Result<std::shared_ptr<WebViewWindowSystem>> make(WebSettings settings);

  // Both run on the loop thread; set them before the first window is built.
  virtual void on_page_message(std::function<void(const std::shared_ptr<WebWindow>&, PageMessage)> handler) = 0;
  virtual void on_window_built(std::function<void(const std::shared_ptr<WebWindow>&)> handler) = 0;
  virtual std::shared_ptr<WebWindow> find_web(std::string_view label) const = 0;
};

// "<scheme>://localhost<app_path>".
std::string app_page_uri(std::string_view scheme, std::string_view app_path);
// The script every document runs first: the page's message shim onto the
// webview's web messages.
std::string_view page_prelude_script();

}  // namespace platform::webview2
