#pragma once

#include <filesystem>

#include "error/result.hpp"
#include "runtime/task.hpp"

// Copies of configuration files the client could not use, kept beside them
// before anything replaces them, and the files it must leave alone.
namespace config {

// Called when loading a configuration file failed and the in-memory fallback
// will replace it at the next write: if the file exists, its bytes are kept
// beside it as "<name>.unreadable-<UTC timestamp>" so nothing the user wrote
// is silently lost; a copy holding the same bytes already there is enough. A
// missing file is no loss. When no copy can be kept (the file cannot be read
// at all, for instance), the file is left as it is for the rest of the
// process: the user is told which file and why (log and notice), and
// is_kept_as_is holds for it, so no save replaces it.
runtime::Task<void> keep_unreadable_copy(std::filesystem::path path);

// Keeps the bytes of a file the core refused beside it as
// "<name>.rejected-<UTC timestamp>", once: an earlier such copy is enough. A
// failure is logged; the file itself stays in place either way.
runtime::Task<void> keep_rejected_copy(std::filesystem::path path);

// Called before the client rewrites in its own form a file it read (a
// repair at load, a setting corrected at start): the bytes as they were are
// kept beside it as "<name>.original-<UTC timestamp>", a copy holding the same
// bytes already there being enough. An error when no copy could be kept: the
// file is then not to be rewritten.
runtime::Task<Status> keep_copy_before_rewrite(std::filesystem::path path);

// Whether the file is one keep_unreadable_copy could not copy: the client
// runs on defaults in memory and saves nothing over it.
bool is_kept_as_is(const std::filesystem::path& path);

// For the savers of the configuration files: true, with a warning, when the
// file is kept as it is and the save must write nothing.
bool skip_save_of_kept_file(const std::filesystem::path& path);

}  // namespace config
