#pragma once

#include <memory>
#include <string>

#include "app/desktop.hpp"
#include "app/gtk/page_content.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/web_window.hpp"

namespace app {

// The desktop of a windowed client, whichever toolkit makes its windows.
struct WebDesktopParts {
  std::shared_ptr<platform::WebWindowSystem> windows;
  std::shared_ptr<gtk::PageContent> content;
  std::string page_script;  // follows the theme script in every page
  std::shared_ptr<platform::GlobalShortcuts> shortcuts;
};

// The main window by the start-up rules; closing it hides it. Global
// shortcuts through `shortcuts`; the tray on the desktop's tray host (the
// stand-in when there is none); timer, lightweight mode and backups as the
// headless desktop has them.
std::shared_ptr<Desktop> make_web_desktop(WebDesktopParts parts);

}  // namespace app
