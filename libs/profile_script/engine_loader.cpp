// The program's side of the engine module: finding and loading it once.
#include "logging/log.hpp"
#include "platform/program_module.hpp"
#include "profile_script/script_engine.hpp"

namespace profile_script {

namespace {

constexpr std::string_view kLogModule = "tarnwell_profile_script";

// The module's file name as the build names it (libquenor-script.so here).
constexpr std::string_view kEngineModule = QUENOR_SCRIPT_MODULE_FILE;

using Entry = const ScriptEngine* (*)();

Result<const ScriptEngine*> load() {
  Result<void*> entry = platform::program_module_entry(kEngineModule, kEngineEntry);
  if (!entry.ok()) return std::move(entry).error().context("the script engine module could not be loaded");
  return reinterpret_cast<Entry>(*entry)();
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
