#pragma once

#include <filesystem>

#include "error/result.hpp"

namespace effects {

// Reports a start that cannot go on: "[tarnwell] startup failed: ..." on
// standard error, one line appended to logs/startup.log in the app home
// (whether or not logging runs yet), then a modal error dialog naming the
// log, or why it could not be written, until the user closes it. Without a
// display only standard error tells. Never fails.
void record_startup_failure(const Error& error);
// The log line's part: appends "[time] ERROR [Startup] <error>" to the file.
Status append_startup_log(const std::filesystem::path& log_path, const Error& error);

}  // namespace effects
