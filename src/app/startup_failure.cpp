/*
 * Turns a fatal start-up error into a report on standard error, in a log file and in a dialog. The
 * log is written with a plain file stream, and its outcome picks the dialog's text: either the
 * log's path or the reason it could not be written.
 */
#include "app/startup_failure.hpp"

#include <boost/date_time/c_time.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/desktop_shell.hpp"
#include "utils/dirs.hpp"

namespace effects {
namespace {

std::string local_time_text() {
  auto now = std::chrono::system_clock::now();
  // Keeps only the part below a second: 12345 ms gives 345, and a remainder of 7 is printed as
  // 007.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm buffer{};
  const std::tm& local = *boost::date_time::c_time::localtime(&seconds, &buffer);
  return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03}", local, millis);
}

}  // namespace

Status append_startup_log(const std::filesystem::path& log_path, const Error& error) {
  // A bare file name such as "startup.log" has no parent path and is refused here, before a folder
  // is created.
  if (!log_path.has_parent_path()) return Error("startup log has no parent directory");
  QN_CHECK(dirs::create_private_dirs(log_path.parent_path()).context("failed to create startup log directory"));
  std::ofstream out(log_path, std::ios::app | std::ios::binary);
  if (!out) return Error("failed to open startup log");
  out << fmt::format("[{}] ERROR [Startup] {:#}\n", local_time_text(), error);
  if (!out) return Error("failed to write startup log");
  out.flush();
  // The stream buffers its output, so a write error may show only after the flush; hence the
  // second check.
  if (!out) return Error("failed to flush startup log");
  return Status{};
}

namespace {

// Standard error and the log; the dialog's text.
std::string report_failure(const Error& error) {
  std::fputs(fmt::format("[tarnwell] startup failed: {:#}\n", error).c_str(), stderr);
  Result<std::filesystem::path> logs = dirs::app_logs_dir();
  if (logs.ok()) {
    std::filesystem::path log_path = *logs / "startup.log";
    Status written = append_startup_log(log_path, error);
    if (written.ok()) {
      return fmt::format("Quenor could not start.\n\n{:#}\n\nDiagnostic log:\n{}", error, log_path.string());
    }
    // Reuses the result to carry the write error, so that a missing log folder and a failed write
    // both end in the report below.
    logs = std::move(written).error().context(fmt::format("startup log {}", log_path.string()));
  }
  std::fputs(fmt::format("[tarnwell] failed to write startup log: {:#}\n", logs.error()).c_str(), stderr);
  return fmt::format("Quenor could not start.\n\n{:#}\n\nThe diagnostic log could not be written:\n{:#}", error,
                     logs.error());
}

}  // namespace

void record_startup_failure(const Error& error) {
  std::string text = report_failure(error);
  // Without a display the dialog cannot be shown: standard error has it all.
  (void)platform::message_box({"Quenor startup failed", std::move(text), platform::MessageKind::Error, false});
}

}  // namespace effects
