#pragma once

#include <chrono>

namespace platform {

// Standard streams (a pipe, a file or a console behind descriptors 0 and 1)
// read and written as bytes, lines ending in "\n" alone: Windows opens them
// translating line ends, so they are switched to binary mode; here they are
// bytes already.
void use_binary_mode(int fd);

// Waits up to `bound` for input on a standard stream: true when a read would
// not block (data, the end of the input or a failure), false at the bound.
// poll here; on Windows a pipe is looked into (PeekNamedPipe) until data
// arrives, as it cannot be waited on.
bool wait_readable(int fd, std::chrono::milliseconds bound);

}  // namespace platform
