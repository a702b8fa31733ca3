#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "error/result.hpp"
#include "runtime/notify.hpp"
#include "runtime/task.hpp"
#include "task/scheduled_task.hpp"

// The automatic-backup schedule: callers hand over settings and report
// changes through the inbox and never wait; one loop takes the inbox, runs
// at most one backup at a time and sleeps on its clock until the schedule
// comes due or the inbox wakes it.
//
//   auto inbox = std::make_shared<task::BackupInbox>();
//   handle.spawn(task::run_backup_schedule(inbox, clock, body, finished));
//   inbox->apply_settings({24, true, true});
//   inbox->notify_change(task::BackupTrigger::GlobalMerge);
namespace task {

enum class BackupTrigger : std::uint8_t { Scheduled = 0, GlobalMerge = 1, GlobalScript = 2 };
// "Scheduled", "GlobalMerge", "GlobalScript": how log lines name it.
std::string_view backup_trigger_name(BackupTrigger trigger);
// "scheduled", "merge", "script": the label in the stored file name.
std::string_view backup_trigger_label(BackupTrigger trigger);

struct BackupSettings {
  std::uint64_t interval_hours = 24;
  bool schedule_enabled = false;
  bool backup_on_change = true;
  bool operator==(const BackupSettings&) const = default;
};

// What the loop takes out of the inbox in one go.
struct BackupInboxContents {
  std::optional<BackupSettings> pending_settings = std::nullopt;
  std::optional<BackupTrigger> queued_change = std::nullopt;                // reported with no settings pending
  std::optional<BackupTrigger> queued_change_with_settings = std::nullopt;  // reported while settings were pending
  bool rearm = false;                                                       // the schedule must be computed again
  bool drop_pending = false;                                                // a change waiting in the loop is forgotten
  bool operator==(const BackupInboxContents&) const = default;
};

class BackupInbox {
 public:
  // Settings equal to the pending ones change nothing; switching changes
  // off forgets every queued change.
  void apply_settings(BackupSettings settings);
  // The first report wins its slot; a report while changes are off is
  // dropped.
  void notify_change(BackupTrigger trigger);
  BackupInboxContents take();
  runtime::Notify& wakeup() { return wakeup_; }

 private:
  std::mutex mutex_;
  BackupInboxContents contents_;
  runtime::Notify wakeup_;
};

// Owned by the loop alone.
struct BackupSchedulerState {
  BackupSettings settings;
  std::optional<Clock::time_point> next_run;
  std::optional<Clock::time_point> last_success;
  std::optional<BackupTrigger> pending_change;
};

// A run is not started this soon after the last successful one; a change
// reported within the gap is dropped, not postponed.
inline constexpr auto kBackupMinimumGap = std::chrono::seconds(60);

// Folds what was taken into the state and says what to run now, if anything.
std::optional<BackupTrigger> plan_backup(BackupSchedulerState& state, BackupInboxContents taken, Clock::time_point now);

// A run's outcome: the instant the backup was stored, its error, or the
// exception that ended it.
using BackupRunOutcome = std::variant<Result<Clock::time_point>, Panicked>;
// Re-arms the schedule after a scheduled run and remembers a success.
void finish_backup(BackupSchedulerState& state, BackupTrigger trigger, const BackupRunOutcome& outcome,
                   Clock::time_point end);

// The time the loop reads and sleeps on.
class ScheduleClock {
 public:
  virtual ~ScheduleClock() = default;
  virtual Clock::time_point now() const = 0;
  virtual runtime::Task<void> sleep_until(Clock::time_point deadline) = 0;
};
// The monotonic clock of the runtime.
std::shared_ptr<ScheduleClock> steady_schedule_clock();

using BackupBody = std::function<runtime::Task<Result<Clock::time_point>>(BackupTrigger)>;
using BackupFinished = std::function<void(BackupTrigger, const BackupRunOutcome&, Clock::time_point end)>;

// Runs for as long as its task lives.
runtime::Task<void> run_backup_schedule(std::shared_ptr<BackupInbox> inbox, std::shared_ptr<ScheduleClock> clock,
                                        BackupBody body, BackupFinished finished);

}  // namespace task
