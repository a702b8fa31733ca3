/*
 * Forwards a check to the engine module, and turns a failed module load into an ordinary check
 * error.
 */
#include "profile_script/check.hpp"

#include "profile_script/script_engine.hpp"

namespace profile_script {

ScriptCheckOutcome check_script(std::string_view script, const ScriptLimits& limits) {
  Result<const ScriptEngine*> engine = load_script_engine();
  if (!engine.ok()) return ScriptCheckError{std::string(kEngineMissing)};
  return (*engine)->check(script, limits);
}

}  // namespace profile_script
