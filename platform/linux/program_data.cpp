/*
 * Builds the two program folder paths as direct children of the platform root, passing on its
 * error.
 */
#include "platform/program_data.hpp"

#include "platform/known_folders.hpp"

namespace platform {

Result<std::filesystem::path> program_data_folder() {
  QN_TRY(auto root, platform_root());
  return root / "ProgramData";
}

Result<std::filesystem::path> program_files_folder() {
  QN_TRY(auto root, platform_root());
  return root / "ProgramFiles";
}

}  // namespace platform
