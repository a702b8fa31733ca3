/*
 * Turns clock values into local-time text and makes random UUIDs. Both time formats go through one
 * helper that picks the platform's thread-safe local time call.
 */
#include "mihomo_standin/time_text.hpp"

#include <ctime>
#include <random>

#include <fmt/format.h>

namespace standin {
namespace {

std::tm local_tm(Clock::time_point t) {
  std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return tm;
}

// Seconds east of UTC at that local time: the local fields read as if they
// were UTC, less the instant itself.
long utc_offset(const std::tm& local, Clock::time_point t) {
  // The conversion may normalise the struct it is given, so it works on a copy. At UTC+2 the
  // instant 0 has local fields 02:00, which read as UTC give 7200, and 7200 - 0 is the offset.
  std::tm fields = local;
#ifdef _WIN32
  std::time_t as_utc = _mkgmtime(&fields);
#else
  std::time_t as_utc = timegm(&fields);
#endif
  return static_cast<long>(as_utc - Clock::to_time_t(t));
}

}  // namespace

std::string rfc3339_nano(Clock::time_point t) {
  std::tm tm = local_tm(t);
  auto since_epoch = t.time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   since_epoch - std::chrono::duration_cast<std::chrono::seconds>(since_epoch))
                   .count();
  if (nanos < 0) nanos += 1'000'000'000;
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", tm.tm_year + 1900, tm.tm_mon + 1,
                                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanos);
  long offset = utc_offset(tm, t);
  if (offset == 0) return text + "Z";
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // The sign is already taken off: -12600 gives '-', 12600 / 3600 = 3 and 1800 / 60 = 30, so
  // "-03:30".
  return text + fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset % 3600 / 60);
}

std::string clock_time(Clock::time_point t) {
  std::tm tm = local_tm(t);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string new_uuid() {
  // One generator per thread, seeded on first use, so callers need no lock.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint64_t high = generator();
  std::uint64_t low = generator();
  // Sets the version digit, the first of the third group, to 4; the next line makes the fourth
  // group start with 8, 9, a or b.
  high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF, low >> 48,
                     low & 0xFFFFFFFFFFFFULL);
}

}  // namespace standin
