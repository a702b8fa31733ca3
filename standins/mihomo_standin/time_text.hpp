#pragma once

#include <chrono>
#include <string>

namespace standin {

using Clock = std::chrono::system_clock;

// RFC 3339 in local time with a fixed nine-digit fraction, as the core's
// logs and JSON times show them ("Z" when the local offset is zero).
std::string rfc3339_nano(Clock::time_point t);

// The zero time the core shows for things never updated.
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// Local "HH:MM:SS", the time of a structured log entry.
std::string clock_time(Clock::time_point t);

// A random version-4 UUID in its lower-case hyphenated form.
std::string new_uuid();

}  // namespace standin
