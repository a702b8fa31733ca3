#pragma once

#include <string>
#include <variant>
#include <vector>

#include "yaml/value.hpp"

namespace config_render {

// One line an enhancement item logged: the level text and the output text.
struct ScriptLogEntry {
  std::string level;
  std::string output;
  bool operator==(const ScriptLogEntry&) const = default;
};

using ScriptLog = std::vector<ScriptLogEntry>;

// The outcome of one script run: the configuration it returned, or the
// error text, and what it logged on the way.
struct ScriptRunOutput {
  std::variant<yaml::Mapping, std::string> result;
  ScriptLog logs;
};

}  // namespace config_render
