#pragma once

#include <chrono>
#include <cstdint>

namespace zip {

// A modification time in the zip DOS fields: two-second steps, years
// 1980-2107; earlier times are clamped to 1980-01-01 00:00:00.
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool operator==(const DosTime&) const = default;
};

DosTime dos_time(std::chrono::system_clock::time_point at);
// The current time in UTC.
DosTime dos_time_now_utc();

}  // namespace zip
