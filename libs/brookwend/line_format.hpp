#pragma once

#include <string>

#include <fmt/format.h>

#include "brookwend/clock.hpp"
#include "brookwend/record.hpp"

namespace brookwend {

using LineBuffer = fmt::memory_buffer;

// "14:03:07.123 INFO  app_lib::feat::clash:120 T{main} [Config] text"
void format_console_line(LineBuffer& out, Now& now, const LogRecord& record);

// "[2025-06-01 14:03:07.123] INFO text" (application log), without line end.
void format_file_line(LineBuffer& out, Now& now, const LogRecord& record);

// "[2025-06-01 14:03:07.123] text" (the core's lines), without line end.
void format_bare_file_line(LineBuffer& out, Now& now, const LogRecord& record);

}  // namespace brookwend
