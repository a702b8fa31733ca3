/*
 * Answers every request for the Windows Installer program with an error.
 */
#include "platform/windows_installer.hpp"

namespace platform {

Result<std::filesystem::path> windows_installer_program() { return Error("this system has no Windows Installer"); }

}  // namespace platform
