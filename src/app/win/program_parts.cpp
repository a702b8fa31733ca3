#include "app/program_parts.hpp"

#include <cstdlib>
#include <string>

#include "app/bridge/page_bridge.hpp"
#include "app/desktop.hpp"
#include "app/frontend_assets.hpp"
#include "app/shell.hpp"
#include "app/startup_failure.hpp"
#include "app/win/win_app.hpp"
#include "platform/windows/ui_loop.hpp"

namespace app {

// With a desktop the client is windowed. A desktop without the WebView2
// runtime is a start that cannot go on: its record and dialog say so, and
// the program ends with exit code 1 as any failed start does.
AppParts program_parts() {
  if (platform::ui::open()) {
    auto windowed = make_win_parts(embedded::frontend_assets(), std::string(bridge::page_shim_script()));
    if (windowed) return std::move(*windowed);
    effects::record_startup_failure(windowed.error());
    std::exit(1);
  }
  return AppParts{shell::make_headless_shell(), make_headless_desktop()};
}

// The Windows parts load no module of their own ahead of use.
void preload_program_modules(runtime::RuntimeHandle&) {}

}  // namespace app
