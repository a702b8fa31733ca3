#include "config/unreadable_file.hpp"

#include <boost/date_time/c_time.hpp>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/notify/handle.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/atomic_write.hpp"
#include "utils/read_file.hpp"

namespace config {
namespace {

constexpr std::string_view kLogModule = "app_lib::config";
constexpr std::string_view kReadErrorStatus = "config_validate::yaml_read_error";
namespace fs = std::filesystem;

// The files the client runs without for the rest of the process. Loading
// fills it once per file; every save of a configuration file asks it.
class KeptFiles {
 public:
  void add(const fs::path& path) {
    std::lock_guard guard(lock_);
    paths_.insert(path.lexically_normal());
  }
  bool contains(const fs::path& path) const {
    std::lock_guard guard(lock_);
    return paths_.contains(path.lexically_normal());
  }

 private:
  mutable std::mutex lock_;
  std::set<fs::path> paths_;
};

KeptFiles& kept_files() {
  static KeptFiles files;
  return files;
}

// "<name>.<label>-<UTC timestamp>", with a counter when a copy of other
// bytes already took that name within the same second.
fs::path copy_path_for(const fs::path& path, std::string_view label) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm buffer{};
  const std::tm* utc = boost::date_time::c_time::gmtime(&now, &buffer);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", utc);
  const std::string base = fmt::format("{}.{}-{}", path.filename().string(), label, stamp);
  fs::path copy = path.parent_path() / base;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(copy, ec)); ++n)
    copy = path.parent_path() / fmt::format("{}-{}", base, n);
  return copy;
}

// The bytes of a file that exists; nothing for a missing one.
Result<std::optional<std::string>> existing_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec) return Error::from_os(ec.value(), fmt::format("failed to examine {}", path.string()));
    return std::optional<std::string>();
  }
  QN_TRY(std::string bytes, help::read_file(path));
  return std::optional<std::string>(std::move(bytes));
}

// How often a file is kept aside: once for the same bytes, or once at all.
enum class Once { PerBytes, PerFile };

// An earlier copy that makes a new one needless.
std::optional<fs::path> earlier_copy(const fs::path& path, std::string_view label, Once once,
                                     const std::string& bytes) {
  const std::string prefix = fmt::format("{}.{}-", path.filename().string(), label);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    if (!entry.path().filename().string().starts_with(prefix)) continue;
    if (once == Once::PerFile) return entry.path();
    Result<std::string> earlier = help::read_file(entry.path());
    if (earlier.ok() && *earlier == bytes) return entry.path();
  }
  return std::nullopt;
}

struct Copy {
  std::optional<std::string> bytes;  // none: nothing to keep
  std::optional<fs::path> earlier;   // a copy with these bytes exists
};

Result<Copy> look_at(const fs::path& path, std::string_view label, Once once) {
  QN_TRY(std::optional<std::string> bytes, existing_bytes(path));
  if (!bytes) return Copy{};
  std::optional<fs::path> earlier = earlier_copy(path, label, once, *bytes);
  return Copy{std::move(bytes), std::move(earlier)};
}

// Keeps the copy; an error when none could be kept.
runtime::Task<Status> keep_copy(fs::path path, std::string_view label, Once once) {
  auto look = [path, label, once] { return look_at(path, label, once); };
  QN_CO_TRY(Copy copy, co_await runtime::spawn_blocking(std::move(look)));
  if (!copy.bytes) co_return Status{};
  if (copy.earlier) {
    QN_LOG_INFO(logging::LogCategory::Config, "a copy of {} is already kept as {}", path.string(),
                copy.earlier->string());
    co_return Status{};
  }
  fs::path target = copy_path_for(path, label);
  QN_CO_CHECK(co_await help::atomic_write_file(target, std::nullopt, std::move(*copy.bytes)));
  QN_LOG_WARN(logging::LogCategory::Config, "kept a copy of the {} {} as {}", label, path.string(), target.string());
  co_return Status{};
}

void leave_as_is(const fs::path& path, const Error& cause) {
  kept_files().add(path);
  std::string text = fmt::format(
      "failed to keep a copy of {}, so it is left as it is: the client runs on defaults and saves nothing over it: "
      "{:#}",
      path.string(), cause);
  QN_LOG_ERROR(logging::LogCategory::Config, "{}", text);
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(kReadErrorStatus), std::move(text)});
}

}  // namespace

runtime::Task<void> keep_unreadable_copy(fs::path path) {
  Status kept = co_await keep_copy(path, "unreadable", Once::PerBytes);
  if (!kept.ok()) leave_as_is(path, kept.error());
}

runtime::Task<void> keep_rejected_copy(fs::path path) {
  // The file stays in place and the exit save rewrites it in the client's
  // own form, so the first copy holds the user's bytes.
  Status kept = co_await keep_copy(path, "rejected", Once::PerFile);
  if (!kept.ok()) {
    QN_LOG_WARN(logging::LogCategory::Config, "failed to keep a copy of {}: {:#}", path.string(), kept.error());
  }
}

runtime::Task<Status> keep_copy_before_rewrite(fs::path path) {
  co_return co_await keep_copy(std::move(path), "original", Once::PerBytes);
}

bool is_kept_as_is(const fs::path& path) { return kept_files().contains(path); }

bool skip_save_of_kept_file(const fs::path& path) {
  if (!is_kept_as_is(path)) return false;
  QN_LOG_WARN(logging::LogCategory::Config, "not saving {}: it could not be read and is kept as it is", path.string());
  return true;
}

}  // namespace config
