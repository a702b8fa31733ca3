#pragma once

#include <filesystem>

#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

namespace help {

// The turn to write one file: writers of the same path hold it one after
// another in arrival order, so a writer that takes the value to write while
// holding it never lands under an older value.
runtime::Task<runtime::MutexGuard> file_turn(std::filesystem::path path);

}  // namespace help
