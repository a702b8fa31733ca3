// The program's side of the engine module: finding and loading it once.
#include <dlfcn.h>

#include <filesystem>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "profile_script/script_engine.hpp"

namespace profile_script {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogModule = "tarnwell_profile_script";

using Entry = const ScriptEngine* (*)();

// The module beside the running program.
Result<fs::path> module_path() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(fmt::format("the program's own path is unknown: {}", ec.message()));
  return program.parent_path() / kEngineModule;
}

Result<const ScriptEngine*> load() {
  // A binary linked with the module has its entry in its own image.
  if (void* linked = ::dlsym(RTLD_DEFAULT, kEngineEntry)) return reinterpret_cast<Entry>(linked)();
  QN_TRY(fs::path path, module_path());
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Error(fmt::format("the script engine module could not be loaded: {}", ::dlerror()));
  void* entry = ::dlsym(module, kEngineEntry);
  if (entry == nullptr) return Error(fmt::format("{} has no entry {}", path.string(), kEngineEntry));
  return reinterpret_cast<Entry>(entry)();
}

}  // namespace

Result<const ScriptEngine*> load_script_engine() {
  static const Result<const ScriptEngine*> loaded = [] {
    Result<const ScriptEngine*> engine = load();
    if (!engine.ok())
      QN_LOG_ERROR(logging::LogCategory::Config, "Profile scripts are unavailable: {:#}", engine.error());
    return engine;
  }();
  return loaded;
}

}  // namespace profile_script
