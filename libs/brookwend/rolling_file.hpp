#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "brookwend/clock.hpp"
#include "brookwend/line_format.hpp"
#include "error/result.hpp"

namespace brookwend {

using LineFormat = std::function<void(LineBuffer&, Now&, const LogRecord&)>;

// Everything a rotating log file is built from. The current file is
// "<base>_<infix>.<suffix>" ("latest.log" without a base); a rotated one has
// the rotation's local time stamp in place of the infix.
struct FileWriterSettings {
  std::filesystem::path directory;
  std::string basename;
  std::string suffix = "log";
  std::string current_infix = "latest";
  std::string stamp_format = "%Y-%m-%d_%H-%M-%S";
  std::uint64_t max_bytes = 128 * 1024;
  std::uint64_t max_files = 8;
  std::size_t buffer_bytes = 65536;
  std::chrono::milliseconds flush_interval{500};
  LineFormat format = format_file_line;
  FilterLevel max_level = FilterLevel::Trace;
  std::shared_ptr<const Clock> clock;
};

// A size-rotated log file. Lines go through a buffer written out when full,
// on flush and at least every flush interval by a background thread. Safe to
// use from several threads.
class RollingFileWriter {
 public:
  static Result<std::unique_ptr<RollingFileWriter>> open(FileWriterSettings settings);
  ~RollingFileWriter();
  RollingFileWriter(const RollingFileWriter&) = delete;
  RollingFileWriter& operator=(const RollingFileWriter&) = delete;

  FilterLevel max_level() const;

  // One formatted line; a failure to write the file is reported, not thrown.
  Status write(const LogRecord& record, std::optional<TimePoint> time = std::nullopt);
  Status flush();
  // Switches to new settings; on failure the old ones stay in use.
  Status reset(FileWriterSettings settings);

  std::filesystem::path current_path() const;

 private:
  class State;
  explicit RollingFileWriter(std::unique_ptr<State> state);
  void run_flusher();

  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace brookwend
