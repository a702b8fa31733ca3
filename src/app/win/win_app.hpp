#pragma once

#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/context/embedded_assets.hpp"
#include "app/shell.hpp"
#include "platform/windows/webview2_windows.hpp"

// The windowed client on Windows: the window loop on the main thread, the
// main window's WebView2 webview showing the packed front end, pages
// speaking the page protocol through the bridge the start-up routine
// attaches. Without the WebView2 runtime the parts are not made, and the
// start is a failed one:
//   if (platform::ui::open()) {
//     auto parts = app::make_win_parts(assets, shim);
//     if (!parts.ok()) { effects::record_startup_failure(parts.error()); return 1; }
//   }
namespace shell {

// Console close, log-off and shut-down end the loop as the end of the
// session (not refusable); Ctrl+C asks to exit like any exit request. Close
// and focus of the windows come as run events.
std::unique_ptr<AppShell> make_win_shell(std::shared_ptr<platform::webview2::WebViewWindowSystem> windows);

}  // namespace shell

namespace app {

// Shell and desktop over one WebView2 window system; the window loop must be
// open. Fails with the runtime-missing error when no WebView2 runtime is
// installed.
Result<AppParts> make_win_parts(const app_context::EmbeddedAssets& assets, std::string page_script);

}  // namespace app
