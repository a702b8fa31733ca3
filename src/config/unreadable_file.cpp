#include "config/unreadable_file.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/private_publish.hpp"
#include "utils/read_file.hpp"

namespace config {
namespace {

constexpr std::string_view kLogModule = "app_lib::config";

constexpr int kCopyNames = 100;  // copies of one second: the stamp, then "-2" up to "-100"

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return stamp;
}

std::string copy_prefix(const std::filesystem::path& path) {
  return fmt::format("{}.unreadable-", path.filename().string());
}

// An earlier copy of `path` holding exactly `bytes`: a file that fails to
// load again and again is kept once, not once per load.
std::optional<std::filesystem::path> earlier_copy(const std::filesystem::path& path, const std::string& bytes) {
  const std::string prefix = copy_prefix(path);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // A name ending in ".tmp" is a copy still being written.
    if (!name.starts_with(prefix) || name.ends_with(".tmp")) continue;
    std::error_code size_ec;
    if (std::filesystem::file_size(entry.path(), size_ec) != bytes.size() || size_ec) continue;
    Result<std::string> kept = help::read_file(entry.path());
    if (kept.ok() && *kept == bytes) return entry.path();
  }
  return std::nullopt;
}

// Writes the copy under the first free name of this second; an existing
// copy is never replaced.
Result<std::filesystem::path> new_copy(const std::filesystem::path& path, const std::string& bytes) {
  const std::string base = copy_prefix(path) + utc_stamp();
  auto fill = [&bytes](platform::File& file) {
    return file.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  for (int number = 1; number <= kCopyNames; ++number) {
    std::string name = number == 1 ? base : fmt::format("{}-{}", base, number);
    std::filesystem::path copy = path.parent_path() / name;
    QN_TRY(bool created, help::publish_private_file(copy, fill));
    if (created) return copy;
  }
  return Error(fmt::format("no free name for a copy beside {}", path.string()));
}

Result<std::filesystem::path> keep_copy(const std::filesystem::path& path, const std::string& bytes) {
  if (auto earlier = earlier_copy(path, bytes)) return *earlier;
  return new_copy(path, bytes);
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
  auto keep = [path, kept = std::move(**bytes)] { return keep_copy(path, kept); };
  Result<std::filesystem::path> copy = co_await runtime::spawn_blocking(std::move(keep));
  if (!copy.ok()) {
    QN_LOG_WARN(logging::LogCategory::Config, "failed to keep a copy of {}: {:#}", path.string(), copy.error());
    co_return;
  }
  QN_LOG_WARN(logging::LogCategory::Config, "kept a copy of the unreadable {} as {}", path.string(), copy->string());
}

}  // namespace config
