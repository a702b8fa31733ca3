// The client program: one task runtime for all client work, then the
// start-up routine on the main thread; its result is the exit code.
#include <cstdio>

#include "app/app.hpp"
#include "app/headless_events.hpp"
#include "runtime/runtime.hpp"

int main(int argc, char** argv) {
  shell::block_termination_signals();
  handle::Handle::global().set_event_sink(app::make_headless_event_sink());
  auto built = runtime::Runtime::build();
  if (!built.ok()) {
    std::fputs("[tarnwell] the task runtime could not be built\n", stderr);
    return 101;
  }
  runtime::RuntimeHandle handle = built->handle();
  runtime::RuntimeHandle::set_global(handle);
  app::AppParts parts{shell::make_headless_shell(), app::make_headless_desktop()};
  std::int32_t code = app::run(handle, std::move(parts), argc, argv);
  built->shutdown();
  return code;
}
