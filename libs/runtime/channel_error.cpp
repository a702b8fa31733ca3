/*
 * Builds the closed-channel error from its message and typed payload.
 */
#include "runtime/channel_error.hpp"

#include "runtime/task_handle.hpp"

namespace runtime {

Error closed_error() { return Error("channel closed").with(Closed{}); }

}  // namespace runtime
