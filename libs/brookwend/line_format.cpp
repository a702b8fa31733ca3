#include "brookwend/line_format.hpp"

#include <boost/date_time/c_time.hpp>
#include <algorithm>
#include <ctime>
#include <limits>
#include <mutex>

#include "brookwend/thread_name.hpp"

namespace brookwend {

namespace {

struct LocalTime {
  std::tm tm{};
  int millis = 0;
};

// The C library converts under a process-wide lock; each thread converts a
// given second once, so threads logging together do not queue on that lock.
const std::tm& local_tm(std::time_t seconds) {
  thread_local std::time_t cached_seconds = 0;
  thread_local std::tm cached{};
  thread_local bool valid = false;
  if (!valid || seconds != cached_seconds) {
    cached = *boost::date_time::c_time::localtime(&seconds, &cached);
    cached_seconds = seconds;
    valid = true;
  }
  return cached;
}

LocalTime local_time(TimePoint t) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  auto secs = std::chrono::floor<std::chrono::seconds>(ms);
  LocalTime out;
  out.tm = local_tm(std::chrono::system_clock::to_time_t(secs));
  out.millis = static_cast<int>((ms - secs).count());
  return out;
}

// The file formats share one prefix, rebuilt only when the millisecond
// changes, so a burst of lines formats its time stamp once.
class PrefixCache {
 public:
  template <class Body>
  void with_prefix(TimePoint now, Body&& body) {
    std::lock_guard lock(mutex_);
    std::int64_t key = key_of(now);
    if (key != key_ || text_.empty()) rebuild(now, key);
    body(std::string_view(text_));
  }

 private:
  static std::int64_t key_of(TimePoint now) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms < 0 ? std::numeric_limits<std::int64_t>::min() : ms;
  }
  void rebuild(TimePoint now, std::int64_t key) {
    LocalTime lt = local_time(now);
    text_.clear();
    fmt::format_to(std::back_inserter(text_), "[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}] ", lt.tm.tm_year + 1900,
                   lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, lt.millis);
    key_ = key;
  }

  std::mutex mutex_;
  std::int64_t key_ = 0;
  std::string text_;
};

PrefixCache& prefix_cache() {
  // Never destroyed: the detached writer thread may still format a line while
  // the process runs its static destructors.
  static PrefixCache* cache = new PrefixCache();
  return *cache;
}

// `value` in exactly `width` digits; the clock's fields always fit.
char* digits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

// Written piece by piece into room made once, rather than through a format
// string: this runs on the thread that logs, for every line.
void format_console_line(LineBuffer& out, Now& now, const LogRecord& record) {
  LocalTime lt = local_time(now.get());
  std::string_view level = padded_name(record.level);
  std::string_view module = record.module_path.value_or("<unnamed>");
  fmt::format_int line(record.line.value_or(0));
  std::string_view thread = current_thread_name();
  if (thread.empty()) thread = "unnamed";
  constexpr std::string_view kThreadOpen = " T{";
  constexpr std::string_view kThreadClose = "} ";
  const std::size_t start = out.size();
  out.resize(start + 13 + level.size() + 1 + module.size() + 1 + line.size() + kThreadOpen.size() + thread.size() +
             kThreadClose.size() + record.message.size());
  char* at = out.data() + start;
  auto copy = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
  at = digits(at, static_cast<unsigned>(lt.tm.tm_hour), 2);
  *at++ = ':';
  at = digits(at, static_cast<unsigned>(lt.tm.tm_min), 2);
  *at++ = ':';
  at = digits(at, static_cast<unsigned>(lt.tm.tm_sec), 2);
  *at++ = '.';
  at = digits(at, static_cast<unsigned>(lt.millis), 3);
  *at++ = ' ';
  copy(level);
  *at++ = ' ';
  copy(module);
  *at++ = ':';
  copy(std::string_view(line.data(), line.size()));
  copy(kThreadOpen);
  copy(thread);
  copy(kThreadClose);
  copy(record.message);
}

void format_file_line(LineBuffer& out, Now& now, const LogRecord& record) {
  prefix_cache().with_prefix(now.get(), [&](std::string_view prefix) {
    out.append(prefix);
    out.append(upper_name(record.level));
    out.push_back(' ');
    out.append(record.message);
  });
}

void format_bare_file_line(LineBuffer& out, Now& now, const LogRecord& record) {
  prefix_cache().with_prefix(now.get(), [&](std::string_view prefix) {
    out.append(prefix);
    out.append(record.message);
  });
}

}  // namespace brookwend
