#pragma once

#include <string>
#include <vector>

#include "error/result.hpp"
#include "feat/backup/records.hpp"
#include "runtime/task.hpp"

// Backups on the WebDAV server: upload of a fresh archive, listing,
// deletion and restore. Each logs its own failure and returns it.
namespace feat::backup {

runtime::Task<Status> create_backup_and_upload_webdav();
runtime::Task<Result<std::vector<WebDavFile>>> list_webdav_backup();
runtime::Task<Status> delete_webdav_backup(std::string filename);
// Downloads into a private file of its own in the data home, restores from
// it and removes exactly that file.
runtime::Task<Status> restore_webdav_backup(std::string filename);

// Stores the three WebDAV settings and forgets the client's handles.
runtime::Task<Status> save_webdav_config(std::string url, std::string username, std::string password);

}  // namespace feat::backup
