#pragma once

#include <filesystem>

#include "runtime/task.hpp"

namespace config {

// Called when loading a configuration file failed and the in-memory fallback
// will replace it at the next write: if the file exists, its bytes are kept
// beside it as "<name>.unreadable-<UTC timestamp>" so nothing the user wrote
// is silently lost. Content kept once already is not copied again; a later
// copy of the same second gets "-2", "-3", ... after the stamp, so no copy is
// ever replaced. A missing file is no loss; a failure to keep the copy is
// logged and never stops loading.
runtime::Task<void> keep_unreadable_copy(std::filesystem::path path);

}  // namespace config
