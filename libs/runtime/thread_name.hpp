#pragma once

#include <string>

namespace runtime {

// The full name of the calling runtime thread ("tarnwell-runtime-N"), or
// empty on a thread the runtime did not start. The system's own thread name
// may be shorter (Linux keeps 15 bytes).
std::string current_thread_name();

}  // namespace runtime
