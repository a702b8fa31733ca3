#pragma once

#include <cstdint>

namespace platform {

// Whether a process with this id runs now (OpenProcess and GetExitCodeProcess
// on Windows). A process of another user counts; an id the system cannot
// tell about counts as running, so callers never act on a live process.
bool process_exists(std::uint32_t pid);

}  // namespace platform
