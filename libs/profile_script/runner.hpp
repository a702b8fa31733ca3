#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile_script/json_value.hpp"
#include "profile_script/limits.hpp"
#include "profile_script/script_log.hpp"
#include "runtime/task.hpp"
#include "yaml/value.hpp"

namespace profile_script {

// The outcome of one run: the configuration the script returned, or the
// text of what went wrong, and what the script wrote until then.
struct ScriptRunOutput {
  std::variant<yaml::Mapping, std::string> result;
  std::vector<ScriptLogEntry> logs;

  const yaml::Mapping* config() const { return std::get_if<yaml::Mapping>(&result); }
  const std::string* error() const { return std::get_if<std::string>(&result); }
};

// Runs the script's main(config, name) in a fresh engine global on a
// blocking thread and waits at most the wall-time limit for it; a run it
// stopped waiting for is stopped by the engine a second later.
runtime::Task<ScriptRunOutput> run_script(std::string script, JsonValue config, std::string name,
                                          ScriptLimits limits = {});

// The run itself, on the calling thread.
ScriptRunOutput execute_script(std::string_view script, const JsonValue& config, std::string_view name,
                               const ScriptLimits& limits = {});

}  // namespace profile_script
