#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "app/data_dir.hpp"
#include "config/config.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "startup/init.hpp"
#include "utils/dirs.hpp"

namespace init {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::init";
constexpr std::string_view kLogExtension = ".log";

Result<int> parse_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int value = 0;
  auto [end, code] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (code != std::errc{} || end != piece.data() + piece.size() || piece.empty()) {
    return Error(fmt::format("invalid digit found in string: {}", piece));
  }
  return value;
}

std::vector<std::string_view> split_dashes(std::string_view stem) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t dash = stem.find('-');
    pieces.push_back(stem.substr(0, dash));
    if (dash == std::string_view::npos) return pieces;
    stem.remove_prefix(dash + 1);
  }
}

bool valid_date(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days;
}

// Local midnight of the date; a midnight the time zone skips has none.
Result<std::time_t> local_midnight(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;
  std::time_t at = std::mktime(&local);
  if (at == -1 || local.tm_hour != 0 || local.tm_mday != day) return Error("invalid local datetime");
  return at;
}

Result<std::time_t> dated_midnight(std::string_view stem) {
  std::vector<std::string_view> pieces = split_dashes(stem);
  if (pieces.size() != 4) return Error("invalid time str");
  QN_TRY(int year, parse_piece(pieces[0]));
  QN_TRY(int month, parse_piece(pieces[1]));
  QN_TRY(int day, parse_piece(pieces[2]));
  if (!valid_date(year, month, day)) return Error("invalid time str");
  return local_midnight(year, month, day);
}

runtime::Task<Status> walk(std::filesystem::path dir, std::int64_t days, std::string_view what) {
  std::error_code code;
  std::filesystem::directory_iterator entries(dir, code);
  if (code) {
    co_return Error::from_os(code.value(), code.message())
        .context(fmt::format("failed to read {} {}", what, dir.string()));
  }
  auto now = std::chrono::system_clock::now();
  for (auto end = std::filesystem::directory_iterator(); entries != end;) {
    std::filesystem::path entry = entries->path();
    (void)co_await delete_expired_log_file(entry, days, now);
    entries.increment(code);
    if (code) {
      co_return Error::from_os(code.value(), code.message())
          .context(fmt::format("failed to read next entry in {} {}", what, dir.string()));
    }
  }
  co_return Status{};
}

}  // namespace

std::optional<std::int64_t> log_retention_days(std::optional<std::int32_t> auto_log_clean) {
  switch (auto_log_clean.value_or(0)) {
    case 1:
      return 1;
    case 2:
      return 7;
    case 3:
      return 30;
    case 4:
      return 90;
    default:
      return std::nullopt;
  }
}

runtime::Task<Status> delete_expired_log_file(std::filesystem::path entry, std::int64_t days,
                                              std::chrono::system_clock::time_point now) {
  std::string name = entry.filename().string();
  if (!name.ends_with(kLogExtension)) co_return Status{};
  std::string_view stem(name.data(), name.size() - kLogExtension.size());
  QN_CO_TRY(std::time_t midnight, dated_midnight(stem));
  // In seconds of time_t: a far-off year would overflow the clock's nanoseconds.
  std::time_t now_seconds = std::chrono::system_clock::to_time_t(now);
  if (midnight > now_seconds || (now_seconds - midnight) / 86400 <= days) co_return Status{};
  (void)co_await dirs::remove_file_if_exists(entry);
  QN_LOG_DEBUG(LogCategory::Setup, "delete log file: {}", name);
  co_return Status{};
}

runtime::Task<Status> delete_expired_logs() {
  QN_CO_TRY(std::filesystem::path logs, dirs::app_logs_dir());
  QN_CO_TRY(std::filesystem::path service_logs, dirs::service_log_dir());
  std::error_code ignored;
  bool logs_exist = std::filesystem::exists(logs, ignored);
  bool service_exist = std::filesystem::exists(service_logs, ignored);
  if (!logs_exist && !service_exist) co_return Status{};
  if (logs_exist) QN_CO_CHECK(co_await delete_snapshot_logs(logs));
  Draft<IKestrin> settings = co_await Config::kestrin();
  std::optional<std::int64_t> days = log_retention_days(settings.latest()->auto_log_clean);
  if (!days) co_return Status{};
  QN_LOG_DEBUG(LogCategory::Setup, "try to delete log files, day: {}", *days);
  if (logs_exist) QN_CO_CHECK(co_await walk(logs, *days, "log directory"));
  if (std::filesystem::exists(service_logs, ignored)) {
    QN_CO_CHECK(co_await walk(service_logs, *days, "service log directory"));
  }
  co_return Status{};
}

runtime::Task<void> log_cleanup_task() {
  Status cleaned = co_await delete_expired_logs();
  if (!cleaned.ok()) QN_LOG_WARN(LogCategory::Setup, "Failed to clean old logs: {:#}", cleaned.error());
  QN_LOG_DEBUG(LogCategory::Setup, "后台日志清理任务完成");
}

}  // namespace init
