#pragma once

#include <string_view>

#include "profile_script/check.hpp"
#include "profile_script/json_value.hpp"
#include "profile_script/limits.hpp"
#include "profile_script/script_engine.hpp"

// What the engine module hands out; each call waits for its work.
namespace profile_script::engine {

// The run execute_script() describes.
EngineRun execute(std::string_view script, const JsonValue& config, std::string_view name, const ScriptLimits& limits);

// The check check_script() describes.
ScriptCheckOutcome check(std::string_view script, const ScriptLimits& limits);

}  // namespace profile_script::engine
