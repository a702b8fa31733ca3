#pragma once

#include "config_render/script_log.hpp"

namespace profile_script {

// One line a script wrote: the console method (or the level it passed to
// __kestrin_log__) and the text. The renderer's own record, so a run's log
// passes to the enhancement chain as it is.
using config_render::ScriptLogEntry;

}  // namespace profile_script
