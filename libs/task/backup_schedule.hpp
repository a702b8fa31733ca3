#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "task/scheduled_task.hpp"

// The automatic-backup schedule run by ScheduledTask: settings changes and
// run requests arrive through the slot; the body's outcome is the instant of
// a successful backup.
namespace task {

struct BackupSettings {
  bool enabled = false;
  std::uint64_t interval_hours = 0;
  // Requests count only while the schedule is active.
  bool active = false;
  bool operator==(const BackupSettings&) const = default;
};

struct BackupRequest {
  std::optional<BackupSettings> settings;
  bool run_now = false;
  // Asks for a run only when none is pending.
  bool run_if_none_pending = false;
  // Recomputes the periodic deadline even when the settings stay the same.
  bool recompute = false;
  bool drop_pending = false;
};

struct BackupState {
  BackupSettings settings;
  std::optional<Clock::time_point> last_run;
};

using BackupOutcome = Result<Clock::time_point>;
using BackupSchedule = ScheduledTask<BackupRequest, BackupState, BackupOutcome>;

// A run is not started this soon after the last successful one.
inline constexpr auto kBackupMinimumGap = std::chrono::seconds(60);

// Requester side. New settings wake the runner only when they differ from
// the settings already waiting in the slot.
void update_backup_settings(RequestSlot<BackupRequest>& slot, BackupSettings settings, bool recompute = false);
void request_backup(RequestSlot<BackupRequest>& slot);

// The update step and the completion hook of the schedule. The hook does
// not log; the backup subsystem logs a panicked run with
// backup_panic_message().
void apply_backup_request(BackupRequest taken, Schedule<BackupState>& schedule, Clock::time_point now);
void complete_backup_run(Schedule<BackupState>& schedule, Trigger trigger, const RunOutcome<BackupOutcome>& outcome,
                         Clock::time_point now);

// "Auto backup panicked (<trigger name>)"
std::string backup_panic_message(Trigger trigger);

}  // namespace task
