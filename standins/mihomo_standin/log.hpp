#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mihomo_standin/time_text.hpp"

namespace standin {

enum class Level { debug = 0, info = 1, warning = 2, error = 3, silent = 4, fatal = 5 };

// The config's and the API's spellings: debug, info, warning, error, silent.
std::optional<Level> parse_level(std::string_view text);
std::string_view level_name(Level level);

struct LogEvent {
  Level level;
  std::string message;
  Clock::time_point time;
};

// logrus's text form for a reader that is not a terminal:
// time="..." level=... msg=...
std::string format_log_line(const LogEvent& event);

// The core's log: stdout filtered by log-level, and every event handed to the
// /logs subscribers whatever that level says.
class Log {
 public:
  using Sink = std::function<void(const LogEvent&)>;

  void set_level(Level level) { level_ = level; }
  Level level() const { return level_; }

  void write(Level level, std::string message);
  void debug(std::string message) { write(Level::debug, std::move(message)); }
  void info(std::string message) { write(Level::info, std::move(message)); }
  void warning(std::string message) { write(Level::warning, std::move(message)); }
  void error(std::string message) { write(Level::error, std::move(message)); }

  int subscribe(Sink sink);
  void unsubscribe(int id);

 private:
  Level level_ = Level::info;
  std::map<int, Sink> sinks_;
  int next_id_ = 0;
};

}  // namespace standin
