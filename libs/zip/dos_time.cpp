/*
 * Packs a system clock time, read as UTC, into the two 16-bit fields that zip records store for an
 * entry's date and time.
 */
#include "zip/dos_time.hpp"

#include <algorithm>

namespace zip {

DosTime dos_time(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const sys_days day = floor<days>(at);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> clock(floor<seconds>(at - day));
  const int year = static_cast<int>(ymd.year());
  if (year < 1980) return DosTime{0, static_cast<std::uint16_t>((1 << 5) | 1)};
  // The year has seven bits, so 127 is the largest offset: a time in 2110 keeps its month and day
  // but is stored as 2107.
  const int dos_year = std::min(year - 1980, 127);
  DosTime out;
  out.time = static_cast<std::uint16_t>((clock.hours().count() << 11) | (clock.minutes().count() << 5) |
                                        (clock.seconds().count() / 2));
  out.date = static_cast<std::uint16_t>((dos_year << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                        static_cast<unsigned>(ymd.day()));
  return out;
}

DosTime dos_time_now_utc() { return dos_time(std::chrono::system_clock::now()); }

}  // namespace zip
