/*
 * Asks the system for the machine's program data and program files folders by known-folder id, so
 * no path is written into the code.
 */
#include "platform/program_data.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>

#include "platform/windows/known_folder.hpp"

namespace platform {

Result<std::filesystem::path> program_data_folder() {
  return windows_impl::known_folder(FOLDERID_ProgramData, "program data");
}

Result<std::filesystem::path> program_files_folder() {
  return windows_impl::known_folder(FOLDERID_ProgramFiles, "program files");
}

}  // namespace platform
