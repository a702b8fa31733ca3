#pragma once

#include <filesystem>

#include "error/result.hpp"
#include "runtime/task.hpp"

// Start-up preparation of the data root.
namespace init {

// Writes dns_config.yaml in the app home with the default content unless
// something already stands at that path.
runtime::Task<Status> init_dns_config();

// Empties logs/temp, logs/service/temp and logs/sidecar/temp of the log
// snapshots (entries whose extension is exactly "log").
runtime::Task<Status> delete_snapshot_logs(std::filesystem::path logs_dir);

// Copies the geo databases from the resources folder into the data root
// when missing there or older than the shipped copy.
runtime::Task<Status> init_resources();
runtime::Task<Status> init_resources(std::filesystem::path resources_dir, std::filesystem::path data_root);
// One copy; a failure is logged, never returned.
runtime::Task<void> copy_resource_file(std::filesystem::path source, std::filesystem::path destination,
                                       std::string name);

}  // namespace init
