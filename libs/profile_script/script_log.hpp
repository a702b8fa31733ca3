#pragma once

#include <string>

namespace profile_script {

// One line a script wrote: the console method (or the level it passed to
// __kestrin_log__) and the text.
struct ScriptLogEntry {
  std::string level;
  std::string output;
  friend bool operator==(const ScriptLogEntry& a, const ScriptLogEntry& b) = default;
};

}  // namespace profile_script
