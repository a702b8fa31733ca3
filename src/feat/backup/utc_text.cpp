/*
 * Formats a nanosecond time point as date and time text with the shortest fraction that loses no
 * digits, then appends the caller's zone text unchanged.
 */
#include "feat/backup/utc_text.hpp"

#include <fmt/format.h>

namespace feat::backup {

std::string utc_text(std::chrono::sys_time<std::chrono::nanoseconds> at, std::string_view zone) {
  using namespace std::chrono;
  // floor rounds down before 1970 too, so `at - day` is never negative: -1 ns gives
  // 1969-12-31T23:59:59.999999999.
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> clock(at - day);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  const long long nanos = clock.subseconds().count();
  // 500000000 divides by 1000000 and gives .500; 123456000 divides only by 1000 and gives .123456.
  if (nanos % 1000000 == 0 && nanos != 0) {
    text += fmt::format(".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0 && nanos != 0) {
    text += fmt::format(".{:06}", nanos / 1000);
  } else if (nanos != 0) {
    text += fmt::format(".{:09}", nanos);
  }
  text += zone;
  return text;
}

}  // namespace feat::backup
