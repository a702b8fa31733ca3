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

// Opens the file writer and starts the thread "brookwend-writer".
Result<Started> start(FileWriterSettings settings, Timing timing = {});

// The layer of the pipeline that turns events into lines for the writer.
class SinkLayer {
 public:
  explicit SinkLayer(LogSink sink) : sink_(std::move(sink)) {}
  void on_event(const Event& event);
  // The same, from fields another layer already collected; `at` stamps the
  // line (the writer's clock when there is none).
  void on_collected(Level level, std::string_view message, std::string_view target, std::optional<TimePoint> at) {
    sink_.offer_line(level, message, target, at);
  }

 private:
  LogSink sink_;
};

}  // namespace brookwend::sink
