#include "platform/startup_folder.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace platform {

Result<std::filesystem::path> startup_folder() {
  // As the XDG rules say, an unset, empty or relative value is ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return Error("neither XDG_CONFIG_HOME nor HOME names a folder");
  return std::filesystem::path(home) / ".config" / "autostart";
}

}  // namespace platform
