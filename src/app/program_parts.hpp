#pragma once

#include "app/app.hpp"
#include "runtime/runtime_handle.hpp"

// What the program runs in, chosen where it starts: the windowed parts when
// a display opens, the headless ones otherwise. A build without a window
// layer (Windows, for now) always runs headless.
namespace app {

AppParts program_parts();

// Starts loading, alongside the start-up work, the modules the parts load
// on their own later.
void preload_program_modules(runtime::RuntimeHandle& handle);

}  // namespace app
