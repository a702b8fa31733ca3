#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "error/result.hpp"
#include "runtime/task.hpp"

// Where every file of the data home lives. Nothing is cached: each call
// resolves the home afresh.
namespace dirs {

// The data home: the user's roaming application-data folder joined with the
// application identifier.
Result<std::filesystem::path> app_home_dir();

Result<std::filesystem::path> clash_path();
Result<std::filesystem::path> kestrin_path();
Result<std::filesystem::path> profiles_path();
Result<std::filesystem::path> app_profiles_dir();
Result<std::filesystem::path> icons_dir();
Result<std::filesystem::path> app_logs_dir();
Result<std::filesystem::path> update_interval_migration_marker();
Result<std::filesystem::path> app_latest_log_path();

// Creates the folder and every missing folder above it, each one entered by
// the user alone (0700 here, a private folder on Windows), as a per-user
// application-data folder is. Folders that exist are left as they are.
Status create_private_dirs(const std::filesystem::path& path);

// The log folders of the core run by the service and by the client. Created
// on every call; a failure to create them is left to whoever opens a file.
Result<std::filesystem::path> service_log_dir();
Result<std::filesystem::path> sidecar_log_dir();

// The folder of local backup archives, created on every call.
Result<std::filesystem::path> local_backup_dir();

// The "resources" folder beside the program and the service program in it.
// The program's folder is the resource folder of the installed client.
Result<std::filesystem::path> app_resources_dir();
Result<std::filesystem::path> service_path();

// Removes a file on a blocking thread. A path that does not exist (or cannot
// be examined) is left alone without error; a folder is an error.
runtime::Task<Status> remove_file_if_exists(std::filesystem::path path);

// The controller pipes of the cores, per user: the one the client starts
// itself (sidecar) and the one the service runs for this user.
Result<std::filesystem::path> sidecar_pipe_name();
Result<std::filesystem::path> service_core_pipe_name();

// The path as UTF-8 text.
Result<std::string> path_to_str(const std::filesystem::path& path);
// "failed to get path from {}" with the path shown lossily.
Error path_from_error(const std::filesystem::path& path);
Error current_exe_error(std::string_view core_name, const std::error_code& cause);

// The first file in the icons folder whose stem begins with `name` and whose
// extension is png or ico (any case), in directory order. A missing icons
// folder is an error, not "nothing".
Result<std::optional<std::string>> find_target_icons(std::string_view name);

// The key of the encrypted settings fields, from ".encryption_key" in the
// home. A missing file is created with 32 fresh random bytes, readable by the
// user alone; a key that exists is never replaced, also when two callers
// create the first key at once.
Result<std::vector<std::uint8_t>> get_encryption_key();

}  // namespace dirs
