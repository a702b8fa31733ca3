/*
 * Finds an entry point by name, first among the symbols already visible in the process and then in
 * a module file next to the executable.
 */
#include "platform/program_module.hpp"

#include <dlfcn.h>

#include <filesystem>

#include <fmt/format.h>

namespace platform {

Result<void*> program_module_entry(std::string_view file_name, const char* entry) {
  if (void* linked = ::dlsym(RTLD_DEFAULT, entry)) return linked;
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(fmt::format("the program's own path is unknown: {}", ec.message()));
  const std::filesystem::path path = program.parent_path() / file_name;
  // The module is not closed, which keeps the returned address valid. RTLD_LOCAL hides its symbols
  // from the RTLD_DEFAULT lookup, so later calls come through here again.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Error(::dlerror());
  void* found = ::dlsym(module, entry);
  if (found == nullptr) return Error(fmt::format("{} has no entry {}", path.string(), entry));
  return found;
}

}  // namespace platform
