/*
 * Formats log events and delivers them to stdout and to subscribed sinks. write stamps an event
 * once, so both see the same time, and calls the sinks directly, so a slow sink holds up whoever
 * is logging.
 */
#include "mihomo_standin/log.hpp"

#include <cstdio>
#include <vector>

#include <fmt/format.h>

namespace standin {

// The match is exact and lower case. "fatal" is not accepted, so it cannot be picked as a
// threshold here.
std::optional<Level> parse_level(std::string_view text) {
  if (text == "debug") return Level::debug;
  if (text == "info") return Level::info;
  if (text == "warning") return Level::warning;
  if (text == "error") return Level::error;
  if (text == "silent") return Level::silent;
  return std::nullopt;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
    case Level::silent:
      return "silent";
    case Level::fatal:
      return "fatal";
  }
  return "info";
}

namespace {

// One character outside this set, such as a space, is enough to quote the whole text; an empty
// text stays unquoted.
bool needs_quoting(std::string_view text) {
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!plain) return true;
  }
  return false;
}

// Go's %q: escapes quotes, backslashes and control characters, keeps
// printable UTF-8 as it is.
std::string go_quote(std::string_view text) {
  std::string out = "\"";
  // Unsigned, because UTF-8 bytes above 0x7F would otherwise be negative and pass as control
  // characters. Byte 0x1B becomes \x1b.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_log_line(const LogEvent& event) {
  std::string_view msg = event.message;
  std::string shown = needs_quoting(msg) ? go_quote(msg) : std::string(msg);
  return fmt::format("time=\"{}\" level={} msg={}\n", rfc3339_nano(event.time), level_name(event.level), shown);
}

void Log::write(Level level, std::string message) {
  LogEvent event{level, std::move(message), Clock::now()};
  // At warning (2), info (1) is hidden and error (3) is shown; at silent only fatal gets through.
  bool shown = level == Level::fatal || (level_ != Level::silent && level >= level_);
  if (shown) {
    std::string line = format_log_line(event);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per line, so a process reading through a pipe sees it at once.
    std::fflush(stdout);
  }
  if (sinks_.empty()) return;
  // A sink may unsubscribe while it runs.
  std::vector<Sink> sinks;
  sinks.reserve(sinks_.size());
  for (auto& [id, sink] : sinks_) sinks.push_back(sink);
  for (auto& sink : sinks) sink(event);
}

int Log::subscribe(Sink sink) {
  // Ids count up from 1 and are not reused, so a stale id cannot remove a newer sink.
  int id = ++next_id_;
  sinks_.emplace(id, std::move(sink));
  return id;
}

void Log::unsubscribe(int id) { sinks_.erase(id); }

}  // namespace standin
