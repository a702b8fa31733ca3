// The client program: one task runtime for all client work, then the
// start-up routine on the main thread; its result is the exit code. With a
// display the client runs in the windowed shell, else in the headless one.
#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/bridge/page_bridge.hpp"
#include "app/gtk/gtk_app.hpp"
#include "app/frontend_assets.hpp"
#include "app/headless_events.hpp"
#include "app/runtime_settings.hpp"
#include "platform/linux/glib_module.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/process_memory.hpp"
#include "platform/restart.hpp"
#include "runtime/runtime.hpp"

namespace {

app::AppParts pick_parts() {
  if (platform::gtk::open_display()) {
    auto windowed = app::make_gtk_parts(embedded::frontend_assets(), std::string(bridge::page_shim_script()));
    if (windowed) return std::move(*windowed);
    std::fputs(fmt::format("[tarnwell] the window shell could not be built: {:#}\n", windowed.error()).c_str(), stderr);
  }
  return app::AppParts{shell::make_headless_shell(), app::make_headless_desktop()};
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_low_fragmentation_heap();
  shell::block_termination_signals();
  handle::Handle::global().set_event_sink(app::make_headless_event_sink());
  auto built = runtime::Runtime::build(app::runtime_settings());
  if (!built.ok()) {
    std::fputs("[tarnwell] the task runtime could not be built\n", stderr);
    return 101;
  }
  runtime::RuntimeHandle handle = built->handle();
  runtime::RuntimeHandle::set_global(handle);
  // The tray decodes its picture early in every start: load the GLib
  // module alongside the start-up work rather than before it.
  handle.spawn(handle.spawn_blocking(&platform::glib::preload_glib));
  std::int32_t code = app::run(handle, pick_parts(), argc, argv);
  built->shutdown();
  if (app::restart_requested()) {
    Status restarted = platform::restart_program(argv);
    std::fputs(fmt::format("[tarnwell] {:#}\n", restarted.error()).c_str(), stderr);
    return 1;
  }
  return code;
}
