#include "feat/backup/auto_backup.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "brookwend/path_utf8.hpp"
#include "brookwend/text.hpp"
#include "core/backup/archive.hpp"
#include "feat/backup/local_backup.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace auto_backup {
namespace {

namespace fs = std::filesystem;
using logging::LogCategory;

constexpr std::string_view kLogModule = "app_lib::core::auto_backup";

struct Candidate {
  fs::path path;
  std::int64_t age_key = 0;
};

std::int64_t age_key(const fs::directory_entry& item) {
  std::error_code ec;
  const fs::file_time_type written = item.last_write_time(ec);
  if (ec) return 0;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  return seconds < 0 ? 0 : seconds;
}

Result<std::vector<Candidate>> collect(const fs::path& dir) {
  std::vector<Candidate> found;
  if (!feat::backup::metadata_readable(dir)) return found;
  std::error_code ec;
  fs::directory_iterator items(dir, ec);
  if (ec) {
    QN_LOG_WARN(LogCategory::Backup, "Failed to read backup directory: {}", ec.message());
    return found;
  }
  for (const fs::directory_iterator end; items != end; items.increment(ec)) {
    if (ec) return Error::from_os(ec.value(), ec.message());
    std::error_code status;
    if (!fs::is_regular_file(items->path(), status)) continue;
    const std::string name = brookwend::path_utf8(items->path().filename());
    if (!brookwend::is_valid_utf8(name) || name.find("-auto-") == std::string::npos) continue;
    found.push_back(Candidate{items->path(), age_key(*items)});
  }
  if (ec) return Error::from_os(ec.value(), ec.message());
  return found;
}

Status prune_folder(const fs::path& dir) {
  QN_TRY(std::vector<Candidate> found, collect(dir));
  if (found.size() <= kKeptAutoBackups) return Status{};
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.age_key < b.age_key; });
  for (std::size_t i = 0; i < found.size() - kKeptAutoBackups; ++i) {
    std::error_code ec;
    fs::remove(found[i].path, ec);
    if (ec)
      QN_LOG_WARN(LogCategory::Backup, "Failed to remove auto backup {}: {}", found[i].path.string(), ec.message());
  }
  return Status{};
}

auto prune_job(fs::path dir) {
  return [dir = std::move(dir)] { return prune_folder(dir); };
}

Scheduler* make_global() {
  std::optional<runtime::RuntimeHandle> runtime = runtime::RuntimeHandle::try_current();
  return new Scheduler(runtime ? *runtime : runtime::RuntimeHandle::global(), task::steady_schedule_clock());
}

}  // namespace

AutoBackupSettings settings_from(const IKestrin& settings) {
  const std::uint64_t hours = std::clamp<std::uint64_t>(settings.auto_backup_interval_hours.value_or(24), 1, 168);
  return AutoBackupSettings{hours, settings.enable_auto_backup_schedule.value_or(false),
                            settings.auto_backup_on_change.value_or(true)};
}

Scheduler::Scheduler(runtime::RuntimeHandle runtime, std::shared_ptr<task::ScheduleClock> clock)
    : inbox_(std::make_shared<task::BackupInbox>()) {
  task::BackupBody body = [clock](AutoBackupTrigger trigger) { return run_auto_backup(trigger, *clock); };
  task::BackupFinished finished = [](AutoBackupTrigger trigger, const task::BackupRunOutcome& outcome,
                                     task::Clock::time_point) { on_run_finished(trigger, outcome); };
  loop_ =
      runtime.spawn_owned(task::run_backup_schedule(inbox_, std::move(clock), std::move(body), std::move(finished)));
}

Scheduler& Scheduler::global() {
  // Lives for the rest of the process, as its loop does.
  static Scheduler* scheduler = make_global();
  return *scheduler;
}

void apply_settings(AutoBackupSettings settings) { Scheduler::global().apply_settings(settings); }

void notify_change(AutoBackupTrigger trigger) { Scheduler::global().notify_change(trigger); }

runtime::Task<Result<task::Clock::time_point>> run_auto_backup(AutoBackupTrigger trigger,
                                                               const task::ScheduleClock& clock) {
  const std::string_view label = task::backup_trigger_label(trigger);
  feat::backup::BackupNaming naming = [label](std::string_view name) {
    return ::backup::name_with_suffix(name, label);
  };
  QN_CO_TRY(std::string stored, co_await feat::backup::create_local_backup_named(std::move(naming)));
  const task::Clock::time_point stored_at = clock.now();
  Status pruned = co_await prune_auto_backups();
  if (!pruned.ok()) QN_LOG_WARN(LogCategory::Backup, "Failed to cleanup old auto backups: {:#}", pruned.error());
  QN_LOG_INFO(LogCategory::Backup, "Auto backup created ({}): {}", task::backup_trigger_name(trigger), stored);
  co_return stored_at;
}

runtime::Task<Status> prune_auto_backups() {
  QN_CO_TRY(fs::path dir, dirs::local_backup_dir());
  auto job = prune_job(std::move(dir));
  co_return co_await runtime::spawn_blocking(std::move(job));
}

void on_run_finished(AutoBackupTrigger trigger, const task::BackupRunOutcome& outcome) {
  const std::string_view name = task::backup_trigger_name(trigger);
  if (std::holds_alternative<task::Panicked>(outcome)) {
    QN_LOG_ERROR(LogCategory::Backup, "Auto backup panicked ({})", name);
    return;
  }
  const auto& result = std::get<0>(outcome);
  if (!result.ok()) QN_LOG_WARN(LogCategory::Backup, "Auto backup failed ({}): {:#}", name, result.error());
}

}  // namespace auto_backup
