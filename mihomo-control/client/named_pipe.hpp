#pragma once

#include <chrono>
#include <string>

#include "error/result.hpp"
#include "platform/pipe_stream.hpp"
#include "runtime/task.hpp"

namespace mihomo::stream {

// Opens the controller pipe as a client. A busy pipe is retried every 50 ms
// up to `bound`; the server must be our own user (or the system). Any other
// failure: FailedResponse "Failed to connect to named pipe: {name}, {error}".
runtime::Task<Result<platform::PipeStream>> connect_named_pipe(std::string pipe_name, std::chrono::milliseconds bound);

}  // namespace mihomo::stream
