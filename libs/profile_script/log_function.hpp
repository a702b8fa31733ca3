#pragma once

#include <cstddef>
#include <vector>

#include <quickjs.h>

#include "profile_script/script_log.hpp"

namespace profile_script {

inline constexpr std::size_t kMaxLogEntries = 1000;
inline constexpr std::size_t kMaxLogBytes = 1024 * 1024;

// What a run's scripts have written; owned by the run, written only by the
// log function on the run's thread.
struct ScriptLog {
  std::vector<ScriptLogEntry> entries;
  std::size_t bytes = 0;
};

// Defines the global function __kestrin_log__(level, data) writing to the
// log of the context's run.
bool define_log_function(JSContext* cx);

}  // namespace profile_script
