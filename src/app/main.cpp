// The client program: one task runtime for all client work, then the
// start-up routine on the main thread; its result is the exit code. With a
// display the client runs in the windowed shell, else in the headless one.
#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/headless_events.hpp"
#include "app/program_parts.hpp"
#include "app/runtime_settings.hpp"
#include "platform/process_memory.hpp"
#include "platform/restart.hpp"
#include "runtime/runtime.hpp"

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
  app::preload_program_modules(handle);
  std::int32_t code = app::run(handle, app::program_parts(), argc, argv);
  built->shutdown();
  if (app::restart_requested()) {
    Status restarted = platform::restart_program(argv);
    std::fputs(fmt::format("[tarnwell] {:#}\n", restarted.error()).c_str(), stderr);
    return 1;
  }
  return code;
}
