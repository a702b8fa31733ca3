#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "profile_script/limits.hpp"

namespace profile_script {

// The script text did not evaluate: the engine's error text.
struct ScriptCheckError {
  std::string error;
  friend bool operator==(const ScriptCheckError&, const ScriptCheckError&) = default;
};

// The top-level code ran; `main_missing` when `main` is then no function.
struct ScriptCheckCompleted {
  bool main_missing = false;
  friend bool operator==(const ScriptCheckCompleted&, const ScriptCheckCompleted&) = default;
};

using ScriptCheckOutcome = std::variant<ScriptCheckError, ScriptCheckCompleted>;

// Runs the script's top-level code in a fresh engine runtime on the calling
// thread, without a configuration and without calling main, and reports
// whether it defines main. The iteration and wall-time limits bound
// top-level code that does not end. The engine module is loaded on the
// first check; without it the check fails with kEngineMissing.
ScriptCheckOutcome check_script(std::string_view script, const ScriptLimits& limits = {});

}  // namespace profile_script
