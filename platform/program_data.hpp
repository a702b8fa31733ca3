#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace platform {

// The machine-wide application-data folder (FOLDERID_ProgramData): a
// "ProgramData" folder under the platform root here. Not created.
Result<std::filesystem::path> program_data_folder();

// The 64-bit program files folder (FOLDERID_ProgramFiles): a "ProgramFiles"
// folder under the platform root here. Not created.
Result<std::filesystem::path> program_files_folder();

}  // namespace platform
