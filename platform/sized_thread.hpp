#pragma once

#include <cstddef>
#include <functional>

#include "error/result.hpp"

namespace platform {

// Runs the body on a new thread whose stack is stack_bytes long and waits
// for it. Fails, without running the body, when the thread cannot be made.
Status run_on_sized_thread(std::size_t stack_bytes, std::function<void()> body);

}  // namespace platform
