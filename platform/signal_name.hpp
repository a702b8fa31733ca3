#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The name of a signal that can end a process ("SIGKILL" for 9 here), or an
// empty text when the number names none. Windows ends processes with exit
// codes only, so a ProcessExit there carries no signal to name.
std::string signal_name(std::int32_t signal);

}  // namespace platform
