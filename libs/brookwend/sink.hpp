#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "brookwend/event.hpp"
#include "brookwend/rolling_file.hpp"
#include "error/result.hpp"

namespace brookwend::sink {

// Room in the queue between the threads that log and the writer thread.
inline constexpr std::size_t kQueueCapacity = 1024;

// How long flush and reset wait for room and for the writer's answer.
struct Timing {
  std::chrono::milliseconds deadline{2000};
  std::chrono::milliseconds retry{5};
};

struct Channel;

// A console line with its line end, and where inside it the message for the
// file starts and ends.
struct ConsoleLine {
  std::string_view text;
  std::size_t message_at = 0;
  std::size_t message_size = 0;
};

// Writes all of `text` to `fd`; a failure is reported on standard error.
void write_console(int fd, std::string_view text);

// The sending end of the writer's queue; copies feed the same queue, which
// closes when the last copy is gone.
class LogSink {
 public:
  explicit LogSink(std::shared_ptr<Channel> channel);
  LogSink(const LogSink& other);
  LogSink& operator=(const LogSink& other);
  ~LogSink();

  // Never blocks: a full or closed queue drops the line. The texts are
  // copied into the line.
  void offer_line(Level level, std::string_view text, std::string_view target,
                  std::optional<TimePoint> time = std::nullopt) const;
  // A line for the console and the file, handed over in the same way.
  void offer_console_line(Level level, const ConsoleLine& line, std::string_view target,
                          std::optional<TimePoint> time) const;
  // Writes everything queued before it, then the line, on the calling thread:
  // it is on the console when this returns and is never dropped.
  void write_console_line_now(Level level, const ConsoleLine& line, std::string_view target,
                              std::optional<TimePoint> time) const;
  // True once the writer confirmed that every earlier line is flushed.
  bool flush() const;
  // Errors: "log writer channel unavailable for reset", "timed out waiting
  // for log writer reset", or the file writer's own failure.
  Status reset(FileWriterSettings settings) const;

  // Lines refused because the queue was full or closed.
  std::uint64_t dropped() const;

 private:
  void release();
  std::shared_ptr<Channel> channel_;
};

struct Started {
  LogSink layer;
  LogSink handle;
};

// Opens the file writer and starts the thread "brookwend-writer", which also
// writes console lines to `console_fd`.
Result<Started> start(FileWriterSettings settings, Timing timing = {}, int console_fd = -1);

// The layer of the pipeline that turns events into lines for the writer.
class SinkLayer {
 public:
  explicit SinkLayer(LogSink sink) : sink_(std::move(sink)) {}
  void on_event(const Event& event);
  // The same, from fields another layer already collected; `at` stamps the
  // line (the writer's clock when there is none).
  void on_collected(const Event& event, std::optional<std::string_view> message, std::optional<std::string_view> target,
                    std::optional<TimePoint> at);
  // A formatted console line: warnings and errors are written before the
  // call returns, everything else by the writer thread.
  void on_console_line(Level level, const ConsoleLine& line, std::string_view target, TimePoint at);
  bool flush() const { return sink_.flush(); }

 private:
  LogSink sink_;
};

}  // namespace brookwend::sink
