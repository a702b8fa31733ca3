#include "platform/startup_folder.hpp"

#include <windows.h>

#include <knownfolders.h>

#include "platform/windows/known_folder.hpp"

namespace platform {

Result<std::filesystem::path> startup_folder() { return windows_impl::known_folder(FOLDERID_Startup, "startup"); }

}  // namespace platform
