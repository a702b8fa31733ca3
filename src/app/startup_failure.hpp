#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace effects {

// Reports a start that cannot go on: "[tarnwell] startup failed: ..." on
// standard error and one line appended to logs/startup.log in the app home,
// whether or not logging runs yet. Never fails.
void record_startup_failure(const Error& error);
// The log line's part: appends "[time] ERROR [Startup] <error>" to the file.
Status append_startup_log(const std::filesystem::path& log_path, const Error& error);

}  // namespace effects
