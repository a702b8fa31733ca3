#include "config/unreadable_file.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/read_file.hpp"

namespace config {
namespace {

constexpr std::string_view kLogModule = "app_lib::config";

std::filesystem::path copy_path_for(const std::filesystem::path& path) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return path.parent_path() / fmt::format("{}.unreadable-{}", path.filename().string(), stamp);
}

// The bytes of a file that exists; nothing for a missing one.
Result<std::optional<std::string>> existing_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return Error::from_os(ec.value(), fmt::format("failed to examine {}", path.string()));
    return std::optional<std::string>();
  }
  QN_TRY(std::string bytes, help::read_file(path));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

runtime::Task<void> keep_unreadable_copy(std::filesystem::path path) {
  auto read = [path] { return existing_bytes(path); };
  Result<std::optional<std::string>> bytes = co_await runtime::spawn_blocking(std::move(read));
  if (!bytes.ok()) {
    QN_LOG_WARN(logging::LogCategory::Config, "failed to keep a copy of {}: {:#}", path.string(), bytes.error());
    co_return;
  }
  if (!bytes->has_value()) co_return;
  std::filesystem::path copy = copy_path_for(path);
  Status written = co_await help::atomic_write_file(copy, std::nullopt, std::move(**bytes));
  if (!written.ok()) {
    QN_LOG_WARN(logging::LogCategory::Config, "failed to keep a copy of {}: {:#}", path.string(), written.error());
    co_return;
  }
  QN_LOG_WARN(logging::LogCategory::Config, "kept a copy of the unreadable {} as {}", path.string(), copy.string());
}

}  // namespace config
