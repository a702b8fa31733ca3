#pragma once

#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/context/embedded_assets.hpp"
#include "app/desktop.hpp"
#include "app/gtk/page_content.hpp"
#include "app/shell.hpp"
#include "platform/linux/gtk_windows.hpp"

// The windowed client: the toolkit's loop on the main thread, the main
// window's webview showing the packed front end, pages speaking the page
// protocol through the bridge the start-up routine attaches.
//   if (platform::gtk::open_display()) parts = app::make_gtk_parts(assets, shim);
namespace shell {

// SIGTERM and SIGHUP end the loop as the end of the session (not refusable);
// SIGINT asks to exit like any exit request. Close and focus of the
// windows come as run events.
std::unique_ptr<AppShell> make_gtk_shell(std::shared_ptr<platform::gtk::GtkWindowSystem> windows);

}  // namespace shell

namespace app {

struct GtkDesktopParts {
  std::shared_ptr<platform::gtk::GtkWindowSystem> windows;
  std::shared_ptr<gtk::PageContent> content;
  std::string page_script;  // follows the theme script in every page
};

// The main window by the start-up rules; closing it hides it. Tray, hotkeys,
// timer, lightweight mode and backups answer as the headless desktop does.
std::shared_ptr<Desktop> make_gtk_desktop(GtkDesktopParts parts);

// The webview settings of the client: its scheme serving `content`, website
// data under the data home's "webview" folder.
Result<platform::gtk::WebSettings> client_web_settings(std::shared_ptr<gtk::PageContent> content);

// Shell and desktop over one window system; the display must be open.
Result<AppParts> make_gtk_parts(const app_context::EmbeddedAssets& assets, std::string page_script);

}  // namespace app
