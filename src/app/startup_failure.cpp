#include "app/startup_failure.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "utils/dirs.hpp"

namespace effects {
namespace {

std::string local_time_text() {
  auto now = std::chrono::system_clock::now();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03}", local, millis);
}

}  // namespace

Status append_startup_log(const std::filesystem::path& log_path, const Error& error) {
  if (!log_path.has_parent_path()) return Error("startup log has no parent directory");
  QN_CHECK(dirs::create_private_dirs(log_path.parent_path()).context("failed to create startup log directory"));
  std::ofstream out(log_path, std::ios::app | std::ios::binary);
  if (!out) return Error("failed to open startup log");
  out << fmt::format("[{}] ERROR [Startup] {:#}\n", local_time_text(), error);
  if (!out) return Error("failed to write startup log");
  out.flush();
  if (!out) return Error("failed to flush startup log");
  return Status{};
}

void record_startup_failure(const Error& error) {
  std::fputs(fmt::format("[tarnwell] startup failed: {:#}\n", error).c_str(), stderr);
  Result<std::filesystem::path> logs = dirs::app_logs_dir();
  Status written = logs.ok() ? append_startup_log(*logs / "startup.log", error) : Status(std::move(logs).error());
  if (!written.ok()) {
    std::fputs(fmt::format("[tarnwell] failed to write startup log: {:#}\n", written.error()).c_str(), stderr);
  }
}

}  // namespace effects
