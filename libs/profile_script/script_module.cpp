// The engine module's one entry, exported from libquenor-script.so
// (libquenor-script.dll on Windows).
#include "profile_script/engine_calls.hpp"
#include "profile_script/script_engine.hpp"

#ifdef _WIN32
#define QUENOR_MODULE_ENTRY __declspec(dllexport)
#else
#define QUENOR_MODULE_ENTRY __attribute__((visibility("default")))
#endif

extern "C" QUENOR_MODULE_ENTRY const profile_script::ScriptEngine* quenor_script_engine() {
  static constexpr profile_script::ScriptEngine engine{profile_script::engine::execute, profile_script::engine::check};
  return &engine;
}
