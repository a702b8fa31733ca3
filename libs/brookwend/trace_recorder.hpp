#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brookwend/clock.hpp"
#include "brookwend/event.hpp"

namespace brookwend::chrome {

// The recorder keeps at most this many events; later ones are dropped.
inline constexpr std::size_t kEventCap = 100000;

using SpanId = std::uint64_t;

// Records spans and events in the trace-event JSON format and writes the
// whole trace to one file at every flush.
class TraceRecorder {
 public:
  explicit TraceRecorder(std::filesystem::path path, const Clock& clock = system_clock());

  // Span names and targets are call-site constants that outlive the program.
  void on_new_span(SpanId id, std::string_view name, std::string_view target);
  // Field names are call-site constants; a field recorded again keeps its
  // place and takes the new value.
  void on_record(SpanId id, std::string_view field, std::string value);
  void on_close(SpanId id);
  void on_event(const Event& event);

  // Writes the file; a failure is reported on standard error and the data is
  // kept for the next try.
  void write_file();

 private:
  struct OpenSpan {
    std::string_view name;
    std::string_view target;
    std::int64_t start;
    std::uint32_t thread;
    std::vector<std::pair<std::string_view, std::string>> fields;
  };
  std::int64_t now_micros() const;
  std::uint32_t thread_number();
  void push_event(const std::string& record);

  std::filesystem::path path_;
  const Clock& clock_;
  std::mutex mutex_;
  std::string buffer_;
  std::size_t count_ = 0;
  bool truncated_ = false;
  std::map<SpanId, OpenSpan> spans_;
  std::unordered_map<std::thread::id, std::uint32_t> threads_;
  std::uint32_t next_thread_ = 1;
};

// Escapes a text for a JSON string (without the quotes).
void json_escape(std::string& out, std::string_view text);

}  // namespace brookwend::chrome
