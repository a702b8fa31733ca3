/*
 * Runs two rolling logs: the application log behind the brookwend pipeline, and the sidecar log
 * with a writer of its own. Directories and limits are stored in the Logger first, and writer
 * settings are then built from them, both at start-up and when the limits change. The mutex cells_
 * guards the pipeline pointer and the directories, sidecar_lock_ guards the sidecar writer, and
 * the limits are atomics.
 */
#include "logging/logger.hpp"

#include <utility>

#include "brookwend/filter.hpp"
#include "brookwend/line_format.hpp"
#include "logging/panic.hpp"

namespace logging {

namespace fs = std::filesystem;
using brookwend::FileWriterSettings;

namespace {

Error not_initialised() {
  return Error("failed to get tracing pipeline, make sure it init")
      .with(LoggingError{LoggingError::Kind::NotInitialised});
}

// Attaches the kind as a payload, which callers read back with find<LoggingError>().
Error tagged(Error error, LoggingError::Kind kind) { return std::move(error).with(LoggingError{kind}); }

FileWriterSettings writer_settings(fs::path dir, std::string basename, std::uint64_t max_kib, std::uint64_t max_files,
                                   brookwend::LineFormat format) {
  FileWriterSettings s;
  s.directory = std::move(dir);
  s.basename = std::move(basename);
  s.suffix = "log";
  s.current_infix = "latest";
  s.stamp_format = "%Y-%m-%d_%H-%M-%S";
  // KiB to bytes: 128 << 10 is 131072.
  s.max_bytes = max_kib << 10;
  s.max_files = max_files;
  s.buffer_bytes = 65536;
  s.flush_interval = std::chrono::milliseconds(500);
  s.format = std::move(format);
  s.max_level = brookwend::FilterLevel::Trace;
  return s;
}

}  // namespace

Logger& global() {
  static Logger* logger = new Logger();  // outlives every thread that may still log at exit
  return *logger;
}

// Hands out a shared copy, so callers use the handle after cells_ is released and it stays alive
// meanwhile.
std::shared_ptr<brookwend::Handle> Logger::pipeline() const {
  std::lock_guard lock(cells_);
  return pipeline_;
}

// Takes cells_ itself, and std::mutex is not recursive, so a caller must not hold it. A directory
// not yet set comes back as an empty path.
fs::path Logger::dir(const std::optional<fs::path>& field) const {
  std::lock_guard lock(cells_);
  return field.value_or(fs::path());
}

void set_log_dirs(Logger& logger, const LoggerConfig& config) {
  {
    std::lock_guard lock(logger.cells_);
    if (!logger.app_dir_) logger.app_dir_ = config.app_dir;
    if (!logger.sidecar_dir_) logger.sidecar_dir_ = config.sidecar_dir;
  }
  logger.max_size_kib_.exchange(config.max_size_kib);
  logger.max_files_.exchange(config.max_files);
}

FileWriterSettings app_file_writer(const Logger& logger) {
  return writer_settings(logger.dir(logger.app_dir_), "", logger.max_size_kib_.load(), logger.max_files_.load(),
                         brookwend::format_file_line);
}

FileWriterSettings sidecar_file_writer(const Logger& logger) {
  return writer_settings(logger.dir(logger.sidecar_dir_), "sidecar", logger.max_size_kib_.load(),
                         logger.max_files_.load(), brookwend::format_bare_file_line);
}

Status init(Logger& logger, const LoggerConfig& config) {
  auto env = brookwend::filter::read_env();
  auto bare = brookwend::filter::bare_level(env ? std::optional<std::string_view>(*env) : std::nullopt);
  brookwend::FilterLevel level = bare.value_or(config.level);
  // Must come before app_file_writer, which reads the stored directory and limits. They stay
  // stored even if the pipeline then fails to install.
  set_log_dirs(logger, config);
  brookwend::Options options;
  options.default_level = level;
  auto handle = brookwend::init(std::move(options).with_sink(app_file_writer(logger)));
  if (!handle) return tagged(std::move(handle).error(), LoggingError::Kind::Pipeline);
  // Locked only now, because app_file_writer above takes the same mutex.
  std::lock_guard lock(logger.cells_);
  if (!logger.pipeline_) logger.pipeline_ = std::make_shared<brookwend::Handle>(std::move(handle).value());
  return {};
}

Status init_sidecar_logger(Logger& logger, const LoggerConfig& config) {
  set_log_dirs(logger, config);
  // A failure to open the log is returned from here, so the panic handler is then not installed.
  QN_CHECK(install_writer(logger, sidecar_file_writer(logger)));
  install_panic_handler();
  return {};
}

Status install_writer(Logger& logger, FileWriterSettings settings) {
  {
    // Exclusive, so no line is written or flushed while the writer is being reset.
    std::unique_lock lock(logger.sidecar_lock_);
    if (logger.sidecar_writer_) {
      (void)logger.sidecar_writer_->flush();
      auto reset = logger.sidecar_writer_->reset(std::move(settings));
      if (!reset) return tagged(std::move(reset).error(), LoggingError::Kind::FileWriter);
      return {};
    }
  }
  // The settings are still intact here, since the branch that moves them returns. The file is
  // opened without holding the lock.
  auto opened = brookwend::RollingFileWriter::open(std::move(settings));
  if (!opened) return tagged(std::move(opened).error(), LoggingError::Kind::FileWriter);
  std::unique_lock lock(logger.sidecar_lock_);
  // Checked again because another thread may have installed a writer while the lock was free; the
  // first one stays.
  if (!logger.sidecar_writer_) logger.sidecar_writer_ = std::move(opened).value();
  return {};
}

Status Logger::update_level(brookwend::FilterLevel level) {
  auto handle = pipeline();
  if (!handle) return not_initialised();
  auto set = handle->set_level(level);
  if (!set) return tagged(std::move(set).error(), LoggingError::Kind::Pipeline);
  return {};
}

Status Logger::update_file_limits(std::uint64_t max_size_kib, std::uint64_t max_files) {
  // Stored before anything can fail, so limits given before init still reach the next writer
  // settings, even though the call returns NotInitialised.
  max_size_kib_.exchange(max_size_kib);
  max_files_.exchange(max_files);
  auto handle = pipeline();
  if (!handle) return not_initialised();
  if (const auto& sink = handle->sink()) {
    auto reset = sink->reset(app_file_writer(*this));
    if (!reset) {
      // Returning here leaves the sidecar writer untouched, with its former limits. The new error
      // carries the cause only as text, under the kind WriterReset.
      return Error("failed to reset log writer: " + reset.error().chain())
          .with(LoggingError{LoggingError::Kind::WriterReset});
    }
  }
  return install_writer(*this, sidecar_file_writer(*this));
}

void write_sidecar_line(Logger& logger, Level level, std::string_view line) {
  // Shared, so lines from several threads don't exclude each other; only install_writer does.
  std::shared_lock lock(logger.sidecar_lock_);
  if (!logger.sidecar_writer_) return;
  // Compares with the writer's own level, not the pipeline's, so update_level has no effect on the
  // sidecar log.
  if (!brookwend::passes(level, logger.sidecar_writer_->max_level())) return;
  brookwend::LogRecord record{level, "sidecar", std::nullopt, std::nullopt, std::nullopt, line};
  (void)logger.sidecar_writer_->write(record);
}

void place_trace_recorder(Logger& logger, std::shared_ptr<brookwend::chrome::TraceRecorder> recorder) {
  // Without a pipeline the recorder is dropped, so init has to come first.
  if (auto handle = logger.pipeline()) handle->place_trace_recorder(std::move(recorder));
}

void flush(Logger& logger) {
  if (auto handle = logger.pipeline()) handle->flush();
  std::shared_lock lock(logger.sidecar_lock_);
  if (logger.sidecar_writer_) (void)logger.sidecar_writer_->flush();
}

}  // namespace logging
