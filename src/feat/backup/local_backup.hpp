#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "feat/backup/records.hpp"
#include "runtime/task.hpp"

// The local backup folder ("quenor-backup" in the data home): making,
// listing, exporting, importing and deleting archives. Files are named by
// bare names that never leave the folder, and a stored backup is never
// replaced by another.
namespace feat::backup {

// Exactly one ordinary path component: not empty, "." or "..", no slash,
// backslash, drive prefix or NUL.
bool is_plain_backup_name(std::string_view name);
// "Invalid backup file name"
Error invalid_backup_name();

// Whether the path's metadata can be read (following links, or not).
bool metadata_readable(const std::filesystem::path& path);
bool link_metadata_readable(const std::filesystem::path& path);

// Makes an archive and moves it into the folder under naming(archive
// name), or under the next free "-2", "-3"... variant of it when a backup
// of that name is already there. Returns the stored name.
using BackupNaming = std::function<std::string(std::string_view archive_name)>;
runtime::Task<Result<std::string>> create_local_backup_named(BackupNaming naming);
runtime::Task<Status> create_local_backup();

// Moves a file to a target that must not exist yet (kErrorFileExists when it
// does); across volumes by copy and removal.
runtime::Task<Status> move_backup_file(std::filesystem::path source, std::filesystem::path target);

// The regular files of the folder, name bytes descending.
runtime::Task<Result<std::vector<LocalBackupFile>>> list_local_backup();

runtime::Task<Status> export_local_backup(std::string filename, std::string destination);
// The name the archive has in the folder now.
runtime::Task<Result<std::string>> import_local_backup(std::string source);
runtime::Task<Status> delete_local_backup(std::string filename);

}  // namespace feat::backup
