#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/validate/outcome.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"

namespace validate {

// The file a configuration under test is written to, in the data home.
inline constexpr std::string_view kCheckFileName = "tarnwell-check.yaml";

// A core check that has not ended by then is stopped and reported as a
// timeout; a hung core would otherwise hold every later update "busy". As
// long as the setup program's own core test waits (the core may fetch its
// geo databases on the first run).
inline constexpr std::chrono::seconds kCoreCheckTimeLimit{180};

// The whole check of a configuration text: one at a time (a second caller
// gets Busy at once), skipped as Valid when the text, the core program and
// its data files are unchanged since the last accepted check, otherwise
// written to the check file and run through the core. The check file is
// deleted after an accepted check and kept after any other.
runtime::Task<Result<ValidationOutcome>> check_config_with_core(std::string config_text);

// Runs the core in its test mode on one file: "-t -d <home> -f <file>".
// Valid, Invalid (rejected, ended abnormally or ran past `limit`) or
// Skipped while the application exits; an error when the core cannot be
// prepared or started.
runtime::Task<Result<ValidationOutcome>> run_core_check(std::filesystem::path file,
                                                        runtime::Duration limit = kCoreCheckTimeLimit);

// Brings the runtime files a check reads into the data home before it runs
// (the service's newer geo databases while it runs the core); installed once
// at start-up, none until then.
using RuntimeFileSync = runtime::Task<void> (*)();
void set_runtime_file_sync(RuntimeFileSync sync);

// What a check is remembered by: the text, the core program's name, and
// size and modification time of the core program and the geo data files.
std::uint64_t check_fingerprint(std::string_view config_text, std::string_view core_name);

}  // namespace validate
