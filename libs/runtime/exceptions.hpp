#pragma once

#include <exception>
#include <string>

namespace runtime {

// True for the operation_aborted error with which a cancelled task unwinds.
bool is_cancellation(const std::exception_ptr& failure);
// what() of the exception, or "unknown exception".
std::string describe(const std::exception_ptr& failure);

}  // namespace runtime
