#include "app/program_parts.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/bridge/page_bridge.hpp"
#include "app/frontend_assets.hpp"
#include "app/gtk/gtk_app.hpp"
#include "platform/linux/glib_module.hpp"
#include "platform/linux/gtk_loop.hpp"

namespace app {

AppParts program_parts() {
  if (platform::gtk::open_display()) {
    auto windowed = make_gtk_parts(embedded::frontend_assets(), std::string(bridge::page_shim_script()));
    if (windowed) return std::move(*windowed);
    std::fputs(fmt::format("[tarnwell] the window shell could not be built: {:#}\n", windowed.error()).c_str(), stderr);
  }
  return AppParts{shell::make_headless_shell(), make_headless_desktop()};
}

// The tray decodes its picture early in every start: load the GLib module
// alongside the start-up work rather than before it.
void preload_program_modules(runtime::RuntimeHandle& handle) {
  handle.spawn(handle.spawn_blocking(&platform::glib::preload_glib));
}

}  // namespace app
