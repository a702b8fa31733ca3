#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// The system's Windows Installer program, which installs .msi packages:
// msiexec.exe in the system folder. This system has none and says so.
Result<std::filesystem::path> windows_installer_program();

}  // namespace platform
