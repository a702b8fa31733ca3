#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.hpp"

namespace platform {

// The application identifier, the folder name of the data home and the
// runtime folder.
inline constexpr std::string_view kAppIdentifier = "app.quenor.desktop";

// The user's roaming application-data folder (RoamingAppData on Windows;
// $XDG_DATA_HOME or ~/.local/share here). Computed afresh on every call.
Result<std::filesystem::path> roaming_app_data_dir();

// The client's data home: the roaming folder joined with kAppIdentifier.
Result<std::filesystem::path> app_data_home();

// The per-user private (0700) folder that holds the local stream endpoints
// standing in for named pipes. Created when missing; refused when it exists
// but belongs to another user or is not a plain directory.
Result<std::filesystem::path> runtime_dir();

// The system temporary folder.
Result<std::filesystem::path> temp_dir();

// The root under which the stand-ins of machine-wide Windows stores live
// (registry hive, service table, task store): $QUENOR_PLATFORM_ROOT, else
// $XDG_STATE_HOME/quenor-platform. Not created here.
Result<std::filesystem::path> platform_root();

// The running program's executable and the folder that holds it.
Result<std::filesystem::path> current_exe_path();
Result<std::filesystem::path> current_exe_dir();

}  // namespace platform
