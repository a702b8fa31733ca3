#include "platform/windows_installer.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/known_folder.hpp"

namespace platform {

// By its full path: a search by name would look in the current folder first.
Result<std::filesystem::path> windows_installer_program() {
  QN_TRY(std::filesystem::path system, windows_impl::known_folder(FOLDERID_System, "system"));
  return system / "msiexec.exe";
}

}  // namespace platform
