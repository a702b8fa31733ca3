#pragma once

#include <string>
#include <variant>
#include <vector>

#include "profile_script/script_log.hpp"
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

}  // namespace profile_script
