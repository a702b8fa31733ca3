#pragma once

#include <cstdint>
#include <memory>

#include "config/kestrin/kestrin.hpp"
#include "error/result.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"
#include "task/backup_schedule.hpp"

// Automatic local backups: on a schedule of whole hours and after the
// global merge or script file was saved. One scheduler per process, made on
// first use; callers only hand over settings or report changes and return
// at once. After each automatic backup the oldest "-auto-" files beyond
// twenty are deleted.
//
//   auto_backup::apply_settings(auto_backup::settings_from(settings));
//   auto_backup::notify_change(AutoBackupTrigger::GlobalMerge);
namespace auto_backup {

using AutoBackupSettings = task::BackupSettings;
using AutoBackupTrigger = task::BackupTrigger;

inline constexpr std::size_t kKeptAutoBackups = 20;

// interval 24 when unset, then within 1-168; schedule off unless set true;
// changes on unless set false.
AutoBackupSettings settings_from(const IKestrin& settings);

// One scheduler loop with its inbox; the process-wide one runs on the
// monotonic clock, tests make their own on a clock they move.
class Scheduler {
 public:
  Scheduler(runtime::RuntimeHandle runtime, std::shared_ptr<task::ScheduleClock> clock);
  static Scheduler& global();

  void apply_settings(AutoBackupSettings settings) { inbox_->apply_settings(settings); }
  void notify_change(AutoBackupTrigger trigger) { inbox_->notify_change(trigger); }

 private:
  std::shared_ptr<task::BackupInbox> inbox_;
  runtime::TaskHandle<void> loop_;
};

void apply_settings(AutoBackupSettings settings);
void notify_change(AutoBackupTrigger trigger);

// One automatic backup and the pruning after it: the instant the archive
// was stored, or the backup's error.
runtime::Task<Result<task::Clock::time_point>> run_auto_backup(AutoBackupTrigger trigger,
                                                               const task::ScheduleClock& clock);
runtime::Task<Status> prune_auto_backups();
// Logs how a run ended.
void on_run_finished(AutoBackupTrigger trigger, const task::BackupRunOutcome& outcome);

}  // namespace auto_backup
