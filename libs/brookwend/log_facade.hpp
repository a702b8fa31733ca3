#pragma once

#include "brookwend/record.hpp"

namespace brookwend {

// Bridges a plain record into an event named "log event" whose fields carry
// its message, target and source position.
void log_record(const LogRecord& record);

}  // namespace brookwend
