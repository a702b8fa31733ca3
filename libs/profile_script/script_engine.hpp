#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "profile_script/check.hpp"
#include "profile_script/json_value.hpp"
#include "profile_script/limits.hpp"
#include "profile_script/script_log.hpp"

// The script engine (QuickJS) is a module of its own, libquenor-script.so
// beside the program, so that a start that runs no script never maps it.
// execute_script() and check_script() load it on their first call; a binary
// that links the module directly finds it in its own image. The module keeps
// its own copies of what it links and shares no state with the program: what
// a run would log comes back as data, and the program logs it.
namespace profile_script {

// The one symbol the module exports: `const ScriptEngine* quenor_script_engine()`.
inline constexpr char kEngineEntry[] = "quenor_script_engine";

// What a run or a check gives when the module cannot be loaded.
inline constexpr std::string_view kEngineMissing = "the script engine could not be loaded; reinstall the program";

// One run as the module hands it back: the tree main returned or the text
// the caller sees, what the script wrote, and for a failed run the detail of
// the error record the program writes. The program makes the configuration
// of the tree, so YAML values never cross into the module.
struct EngineRun {
  std::variant<JsonValue, std::string> result;
  std::vector<ScriptLogEntry> logs;
  std::optional<std::string> failure;
};

// The text of a run that failed in the script or the engine.
inline constexpr std::string_view kScriptFailed = "Script execution failed";

// The module's calls. Each does its work on the calling thread, in an
// engine runtime of its own (engine.hpp).
struct ScriptEngine {
  EngineRun (*execute)(std::string_view script, const JsonValue& config, std::string_view name,
                       const ScriptLimits& limits);
  ScriptCheckOutcome (*check)(std::string_view script, const ScriptLimits& limits);
};

// The module, loaded on first use; the error names why it could not be.
Result<const ScriptEngine*> load_script_engine();

}  // namespace profile_script
