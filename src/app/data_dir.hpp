#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The data directory prepared at every start: work directories, missing
// configuration files, the core choice of the settings, expired logs.
namespace init {

runtime::Task<Status> ensure_work_dirs();
// config.yaml, kestrin.yaml and profiles.yaml from their defaults when
// missing, then the core choice repair.
runtime::Task<Status> create_missing_config_files();
// A missing or unknown clash_core becomes "kestrin-mihomo", in kestrin.yaml
// and in the settings layer.
runtime::Task<Status> repair_clash_core();
// Removes the temporary files that saves of killed processes left in the
// data home and the profiles folder; problems are logged.
runtime::Task<void> sweep_stale_temp_files();
// The work directories, the temporary-file sweep, the missing files and the
// core choice, plus the detached log clean-up.
runtime::Task<Status> setup_data_dir();

// Days a dated log file stays, by auto_log_clean; none: no clean-up.
std::optional<std::int64_t> log_retention_days(std::optional<std::int32_t> auto_log_clean);
// Deletes the file when its name is "<year>-<month>-<day>-<any>.log" and its
// date's local midnight lies more than `days` whole days before `now`.
runtime::Task<Status> delete_expired_log_file(std::filesystem::path entry, std::int64_t days,
                                              std::chrono::system_clock::time_point now);
runtime::Task<Status> delete_expired_logs();
runtime::Task<void> log_cleanup_task();

}  // namespace init

namespace logger {
// Starts the application and sidecar logs with the settings' level and limits.
runtime::Task<Status> start();
}  // namespace logger

namespace resolve {
// The data directory set-up (its failure logged), then the logger start.
runtime::Task<Status> prepare_data_dir_and_logger();
}  // namespace resolve
