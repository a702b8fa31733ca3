#pragma once

#include <string>
#include <string_view>

#include "profile_script/json_value.hpp"
#include "profile_script/limits.hpp"
#include "profile_script/run_output.hpp"
#include "runtime/task.hpp"

namespace profile_script {

// Runs the script's main(config, name) in a fresh engine global on a
// blocking thread and waits at most the wall-time limit for it; a run it
// stopped waiting for is stopped by the engine a second later.
runtime::Task<ScriptRunOutput> run_script(std::string script, JsonValue config, std::string name,
                                          ScriptLimits limits = {});

// The run itself, the calling thread waiting for it. The engine module is
// loaded on the first run; without it the run fails with kEngineMissing.
ScriptRunOutput execute_script(std::string_view script, const JsonValue& config, std::string_view name,
                               const ScriptLimits& limits = {});

}  // namespace profile_script
