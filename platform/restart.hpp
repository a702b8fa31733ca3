#pragma once

#include "error/result.hpp"

namespace platform {

// Replaces the running program with a fresh start of its own executable
// and the same arguments; returns only when that fails.
Status restart_program(char** argv);

}  // namespace platform
