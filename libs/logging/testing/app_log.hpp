#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The application log of a test binary, read back by its tests. The log
// pipeline is process-wide, so it is installed once, at debug level, in a
// temporary folder removed when the binary ends:
//   logging::testing::AppLog log;   // remembers where the log stands
//   run_the_step();
//   EXPECT_THAT(log.lines(), Contains("ERROR [Config] failed to read kestrin config: ..."));
namespace logging::testing {

// Every line written so far, without its time stamp.
std::vector<std::string> app_log_lines();

// The trace file of the same pipeline: its spans with their fields and the
// log's events, in the trace-event JSON format. The recorder is placed at the
// first call, so only spans and events from then on are in it.
std::string app_trace_text();

// The lines written since the object was made.
class AppLog {
 public:
  AppLog() : start_(app_log_lines().size()) {}
  std::vector<std::string> lines() const;

 private:
  std::size_t start_;
};

}  // namespace logging::testing
