#pragma once

#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace help {

// A snapshot of the log (help::create_log_snapshot) opened with the default
// handler, on a blocking thread.
runtime::Task<Status> open_log_snapshot(std::filesystem::path log_path);
// The same for the client's own "latest.log".
runtime::Task<Status> open_app_log();

// A snapshot of the running core's log opened with the default handler;
// under the service the service's text is first written to
// "service_latest.log" in the service log folder.
runtime::Task<Status> open_core_log();

}  // namespace help

namespace service {

// The core log text the service holds, invalid UTF-8 replaced by U+FFFD.
runtime::Task<Result<std::string>> fetch_core_log_snapshot();

}  // namespace service
