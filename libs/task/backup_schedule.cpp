#include "task/backup_schedule.hpp"

#include <fmt/format.h>

namespace task {
namespace {

NextPeriodic next_after(const BackupSettings& settings, Clock::time_point now) {
  if (!settings.enabled) return NoPeriodicRun{};
  return PeriodicDeadline{now + std::chrono::hours(settings.interval_hours), Trigger::Scheduled};
}

bool same_schedule(const BackupSettings& before, const BackupSettings& after) {
  if (!before.enabled && !after.enabled) return true;
  return before.enabled && after.enabled && before.interval_hours == after.interval_hours;
}

void apply_settings(const BackupSettings& next, bool recompute, Schedule<BackupState>& schedule,
                    Clock::time_point now) {
  bool unchanged = same_schedule(schedule.state.settings, next);
  schedule.state.settings = next;
  if (!unchanged || recompute) schedule.next_periodic = next_after(next, now);
  if (!next.active) schedule.pending_request.reset();
}

void apply_run_requests(const BackupRequest& taken, Schedule<BackupState>& schedule, Clock::time_point now) {
  if (!schedule.state.settings.active) return;
  if (taken.run_now || (taken.run_if_none_pending && !schedule.pending_request)) {
    if (!schedule.pending_request || now < *schedule.pending_request) {
      schedule.pending_request = now;
    }
  }
}

// Too soon after the last run: a due deadline moves on by one interval and
// a due request is dropped.
void hold_off_after_recent_run(Schedule<BackupState>& schedule, Clock::time_point now) {
  const auto& last = schedule.state.last_run;
  if (!last || now - *last >= kBackupMinimumGap) return;
  if (const PeriodicDeadline* periodic = std::get_if<PeriodicDeadline>(&schedule.next_periodic);
      periodic && periodic->at <= now) {
    schedule.next_periodic = next_after(schedule.state.settings, now);
  }
  if (schedule.pending_request && *schedule.pending_request <= now) {
    schedule.pending_request.reset();
  }
}

}  // namespace

void update_backup_settings(RequestSlot<BackupRequest>& slot, BackupSettings settings, bool recompute) {
  slot.update([&](BackupRequest& request) {
    bool changed = request.settings != settings || (recompute && !request.recompute);
    request.settings = settings;
    request.recompute = request.recompute || recompute;
    return changed;
  });
}

void request_backup(RequestSlot<BackupRequest>& slot) {
  slot.update([](BackupRequest& request) {
    request.run_now = true;
    return true;
  });
}

void apply_backup_request(BackupRequest taken, Schedule<BackupState>& schedule, Clock::time_point now) {
  if (taken.settings) {
    apply_settings(*taken.settings, taken.recompute, schedule, now);
  } else if (taken.recompute) {
    schedule.next_periodic = next_after(schedule.state.settings, now);
  }
  if (taken.drop_pending) schedule.pending_request.reset();
  apply_run_requests(taken, schedule, now);
  hold_off_after_recent_run(schedule, now);
}

void complete_backup_run(Schedule<BackupState>& schedule, Trigger trigger, const RunOutcome<BackupOutcome>& outcome,
                         Clock::time_point now) {
  if (trigger == Trigger::Scheduled) schedule.next_periodic = next_after(schedule.state.settings, now);
  if (const BackupOutcome* result = std::get_if<BackupOutcome>(&outcome); result && result->ok()) {
    schedule.state.last_run = result->value();
  }
}

std::string backup_panic_message(Trigger trigger) {
  return fmt::format("Auto backup panicked ({})", trigger_name(trigger));
}

}  // namespace task
