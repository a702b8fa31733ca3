#pragma once

#include <exception>
#include <string>

namespace runtime {

// True for the operation_aborted error with which a cancelled task unwinds,
// also when an awaitable operator wraps it.
bool is_cancellation(const std::exception_ptr& failure);
// Inside a catch block: rethrows the caught exception when it is the task's
// cancellation, so that a catch-all around a wait reports only real failures.
void rethrow_if_cancellation();
// what() of the exception, or "unknown exception".
std::string describe(const std::exception_ptr& failure);

}  // namespace runtime
