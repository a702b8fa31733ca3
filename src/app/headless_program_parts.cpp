#include "app/program_parts.hpp"

namespace app {

AppParts program_parts() { return AppParts{shell::make_headless_shell(), make_headless_desktop()}; }

// The headless parts load no module of their own.
void preload_program_modules(runtime::RuntimeHandle&) {}

}  // namespace app
