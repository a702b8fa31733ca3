#include "platform/signal_name.hpp"

namespace platform {

// Processes end with exit codes only; no number names a signal.
std::string signal_name(std::int32_t) { return {}; }

}  // namespace platform
