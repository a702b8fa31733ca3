#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brookwend/clock.hpp"
#include "brookwend/event.hpp"
#include "brookwend/field_collector.hpp"
#include "brookwend/filter.hpp"
#include "brookwend/record.hpp"
#include "brookwend/rolling_file.hpp"
#include "brookwend/sink.hpp"
#include "brookwend/trace_recorder.hpp"
#include "error/result.hpp"

namespace brookwend {

struct Options {
  std::optional<FileWriterSettings> sink;
  FilterLevel default_level = FilterLevel::Info;

  Options with_sink(FileWriterSettings settings) && {
    sink = std::move(settings);
    return std::move(*this);
  }
};

class Pipeline;
struct FilterSlot;
struct TraceSlot;

// What the caller keeps of an installed pipeline.
class Handle {
 public:
  // Rebuilds the filter with the start-up directives and a new default.
  Status set_level(FilterLevel level);
  // Flushes the sink (waiting a bounded time), then writes the trace.
  void flush();

  const std::optional<sink::LogSink>& sink() const { return sink_; }
  const filter::Directives& env_directives() const { return env_directives_; }
  // Fills the trace slot once; the client's own set-up leaves it empty.
  void place_trace_recorder(std::shared_ptr<chrome::TraceRecorder> recorder);

 private:
  friend struct Builder;
  std::optional<sink::LogSink> sink_;
  std::weak_ptr<FilterSlot> filter_;
  filter::Directives env_directives_;
  std::shared_ptr<TraceSlot> trace_recorder_;
};

// The inputs init() takes from the process, fixed by tests and benchmarks.
struct Environment {
  std::optional<std::string> env_value;
  int console_fd = 1;
  const Clock* clock = &system_clock();
  sink::Timing sink_timing{};
};

struct Built {
  std::shared_ptr<Pipeline> pipeline;
  Handle handle;
};

// Assembles a pipeline without installing it.
Result<Built> build(Options options, const Environment& environment);

// Installs a built pipeline for the whole process; records kept from before
// are replayed into it. Fails when one is installed already.
Result<Handle> install(Built built);

// Builds from the process's environment variable and standard output, then
// installs.
Result<Handle> init(Options options);

// The filter, then the console, the sink and the trace recorder.
class Pipeline {
 public:
  Pipeline(std::shared_ptr<FilterSlot> filter, int console_fd, const Clock& clock,
           std::optional<sink::SinkLayer> sink_layer, std::shared_ptr<TraceSlot> trace);
  ~Pipeline();

  bool enabled(std::string_view target, Level level) const;
  void dispatch(const Event& event);
  // A plain record, as dispatch() shows and writes the event it is bridged
  // into; for pipelines without a trace recorder.
  void dispatch_record(const LogRecord& record);
  chrome::TraceRecorder* trace_recorder() const;

 private:
  // Writes the console line, then hands the file's line to the sink.
  void write_line(TimePoint at, const LogRecord& record);
  void write_console_line(TimePoint at, const LogRecord& record);

  std::shared_ptr<FilterSlot> filter_;
  int console_fd_;
  bool console_discards_;
  const Clock& clock_;
  std::optional<sink::SinkLayer> sink_layer_;
  std::shared_ptr<TraceSlot> trace_;
};

// The installed pipeline's verdict; before init everything is kept.
bool enabled(std::string_view target, Level level);
// Hands an event to the installed pipeline, or keeps it until init.
void dispatch(const Event& event);
// The installed pipeline, or null.
Pipeline* installed();

}  // namespace brookwend
