#pragma once

#include <optional>
#include <string>

// What the system tells of itself (after the Windows product name, version
// and architecture queries) and whether this process runs elevated (the
// token's elevation type and integrity level). Here: uname(2), os-release's
// PRETTY_NAME, and the effective user id 0 (unless the test hook
// "not-elevated" is set, for tests that run as root).
namespace platform {

struct SystemFacts {
  std::optional<std::string> name;            // "Linux"
  std::optional<std::string> version;         // "Debian GNU/Linux 12 (bookworm)"
  std::optional<std::string> kernel_version;  // "6.1.0-18-amd64"
  std::string arch;                           // "x86_64"
};

SystemFacts system_facts();
bool process_elevated();
// The logical processors this process may run on (its affinity mask, as
// GetProcessAffinityMask gives it; here sched_getaffinity(2)); nothing when
// the system cannot say.
std::optional<unsigned> usable_processors();

}  // namespace platform
