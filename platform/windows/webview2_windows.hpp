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

using platform::PageMessage;
using platform::Position;
using platform::SchemeReply;
using platform::WebWindow;

struct WebSettings {
  std::string scheme;              // as <scheme>://localhost/...
  std::filesystem::path data_dir;  // the webview's user data folder
  std::string language;            // the pages' language, empty: the system's
  // Runs on the loop thread for every request of the scheme.
  std::function<SchemeReply(std::string_view path)> serve;
  // The webview could not be made for a window (the environment or its
  // controller failed, the page's message bridge could not be added) or
  // the app's page did not load; the window stays empty. On the loop
  // thread.
  std::function<void(std::string_view label, const Error& error)> webview_failed;
  // A passing trouble of a window's webview worth a log line only (its page
  // not responding, say). On the loop thread.
  std::function<void(std::string_view label, std::string_view note)> webview_note;
  // A page asked for a new window (a target=_blank link, window.open) on an
  // http or https address: no window opens, the address goes here, for the
  // system's browser. On the loop thread.
  std::function<void(std::string_view label, std::string_view uri)> open_link;
};

class WebViewWindowSystem : public platform::WebWindowSystem {
 public:
  // Finds the runtime first: fails with kRuntimeMissing
  // (platform/windows/webview2_runtime.hpp) when there is none. The loop
  // must be open.
  static Result<std::shared_ptr<WebViewWindowSystem>> make(WebSettings settings);
};

// The script every document runs first: the page's message shim onto the
// webview's web messages.
std::string_view page_prelude_script();

}  // namespace platform::webview2
