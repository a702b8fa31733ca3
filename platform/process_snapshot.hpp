#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/result.hpp"

// The running processes (CreateToolhelp32Snapshot, Process32FirstW/NextW).
// Here read from /proc, limited to the processes of this platform root (those
// whose QUENOR_PLATFORM_ROOT is the caller's), so parallel test runs never
// see each other's programs. Names are the executable's file name in the
// Windows form, ".exe" included.
namespace platform {

struct ProcessEntry {
  std::uint32_t process_id = 0;
  std::string exe_file;  // szExeFile
};

Result<std::vector<ProcessEntry>> snapshot_processes();

}  // namespace platform
