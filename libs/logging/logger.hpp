#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "brookwend/pipeline.hpp"
#include "brookwend/rolling_file.hpp"
#include "error/result.hpp"
#include "logging/log.hpp"

namespace logging {

// What start-up passes in, taken from the settings: the level filter
// (`app_log_level`), the two log folders, and the file limits
// (`app_log_max_size` in KiB, 128 when unset; `app_log_max_count`, 8).
struct LoggerConfig {
  brookwend::FilterLevel level = brookwend::FilterLevel::Info;
  std::filesystem::path app_dir;
  std::filesystem::path sidecar_dir;
  std::uint64_t max_size_kib = 128;
  std::uint64_t max_files = 8;
};

// The payload of every failure of this module.
struct LoggingError {
  enum class Kind { Pipeline, FileWriter, NotInitialised, WriterReset };
  Kind kind;
};

// The process-wide logging state: the pipeline writing the application log
// ("latest.log") and the sidecar log ("sidecar_latest.log") of the core.
class Logger {
 public:
  Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  Status update_level(brookwend::FilterLevel level);
  Status update_file_limits(std::uint64_t max_size_kib, std::uint64_t max_files);

 private:
  friend Status init(Logger& logger, const LoggerConfig& config);
  friend Status install_writer(Logger& logger, brookwend::FileWriterSettings settings);
  friend void set_log_dirs(Logger& logger, const LoggerConfig& config);
  friend brookwend::FileWriterSettings app_file_writer(const Logger& logger);
  friend brookwend::FileWriterSettings sidecar_file_writer(const Logger& logger);
  friend void write_sidecar_line(Logger& logger, Level level, std::string_view line);
  friend void flush(Logger& logger);
  friend void place_trace_recorder(Logger& logger, std::shared_ptr<brookwend::chrome::TraceRecorder> recorder);

  std::shared_ptr<brookwend::Handle> pipeline() const;
  std::filesystem::path dir(const std::optional<std::filesystem::path>& field) const;

  mutable std::mutex cells_;  // guards the set-once cells below
  std::shared_ptr<brookwend::Handle> pipeline_;
  std::optional<std::filesystem::path> app_dir_;
  std::optional<std::filesystem::path> sidecar_dir_;
  std::atomic<std::uint64_t> max_size_kib_{128};
  std::atomic<std::uint64_t> max_files_{8};
  mutable std::shared_mutex sidecar_lock_;
  std::unique_ptr<brookwend::RollingFileWriter> sidecar_writer_;
};

// The process's Logger, created on first use.
Logger& global();

// Installs the pipeline with the application log as its sink. The level is
// the config's unless the filter variable holds one bare level name.
Status init(Logger& logger, const LoggerConfig& config);
// Opens the sidecar log and installs the panic handler.
Status init_sidecar_logger(Logger& logger, const LoggerConfig& config);
// Directories are kept from their first setting; limits always replaced.
void set_log_dirs(Logger& logger, const LoggerConfig& config);

brookwend::FileWriterSettings app_file_writer(const Logger& logger);
brookwend::FileWriterSettings sidecar_file_writer(const Logger& logger);
// Makes the settings the sidecar log's writer, resetting one in place.
Status install_writer(Logger& logger, brookwend::FileWriterSettings settings);

// One output line of the sidecar core; never fails.
void write_sidecar_line(Logger& logger, Level level, std::string_view line);
// Writes out both logs' buffers (waiting at most 2 s for the writer thread).
void flush(Logger& logger);
// Gives the installed pipeline a trace recorder (the first one placed stays),
// written at every flush.
void place_trace_recorder(Logger& logger, std::shared_ptr<brookwend::chrome::TraceRecorder> recorder);

}  // namespace logging
