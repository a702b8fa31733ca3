// The engine module's one entry. Built into libquenor-script.so only.
#include "profile_script/engine_calls.hpp"
#include "profile_script/script_engine.hpp"

extern "C" __attribute__((visibility("default"))) const profile_script::ScriptEngine* quenor_script_engine() {
  static constexpr profile_script::ScriptEngine engine{profile_script::engine::execute, profile_script::engine::check};
  return &engine;
}
