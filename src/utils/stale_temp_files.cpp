#include "utils/stale_temp_files.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "platform/process_exists.hpp"

namespace help {
namespace {

constexpr std::string_view kLogModule = "app_lib::utils::help";
namespace fs = std::filesystem;

// The process id in a name of the form temp_path_for gives, or of the
// singleton record's own temporary file, which ends in 16 hex digits.
std::optional<std::uint32_t> writer_of(const std::string& name) {
  static const std::regex shape(R"(^.*\.tmp-([0-9]{1,10})-[_\-0-9a-zA-Z]{21}$)");
  static const std::regex record_shape(R"(^singleton-instance\.json\.tmp-([0-9]{1,10})-[0-9a-f]{16}$)");
  std::smatch match;
  if (!std::regex_match(name, match, shape) && !std::regex_match(name, match, record_shape)) return std::nullopt;
  std::uint32_t pid = 0;
  const std::string digits = match[1].str();
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

bool is_stale(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
  std::optional<std::uint32_t> pid = writer_of(entry.path().filename().string());
  if (!pid) return false;
  return *pid != static_cast<std::uint32_t>(::getpid()) && !platform::process_exists(*pid);
}

}  // namespace

Result<std::vector<fs::path>> remove_stale_temp_files(const fs::path& dir) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return removed;
  if (ec) return Error::from_os(ec.value(), fmt::format("failed to list {}", dir.string()));
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) return Error::from_os(ec.value(), fmt::format("failed to list {}", dir.string()));
    if (!is_stale(*it)) continue;
    std::error_code failed;
    if (fs::remove(it->path(), failed)) {
      QN_LOG_INFO(logging::LogCategory::File, "removed the stale temporary file {}", it->path().string());
      removed.push_back(it->path());
    } else if (failed) {
      QN_LOG_WARN(logging::LogCategory::File, "failed to remove the stale temporary file {}: {}", it->path().string(),
                  failed.message());
    }
  }
  return removed;
}

}  // namespace help
