#pragma once

#include <cstdint>

// Ends another process at once, as a crash would: SIGKILL here,
// TerminateProcess on Windows. For tests that make a peer they did not
// start themselves (a core the client runs, the service) die.
namespace platform::testing {

// How a killed process's end reads: the signal here, the exit code
// TerminateProcess is given on Windows.
#ifdef _WIN32
inline constexpr int kKilledExitCode = 1;
#else
inline constexpr int kKillSignal = 9;
#endif

// Whether the kill was delivered; the process may still be ending.
bool kill_process(std::uint32_t pid);

}  // namespace platform::testing
