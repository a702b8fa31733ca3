#include "task/backup_schedule.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "runtime/exceptions.hpp"
#include "runtime/time.hpp"

namespace task {
namespace {

std::chrono::hours interval(const BackupSettings& settings) { return std::chrono::hours(settings.interval_hours); }

bool schedule_differs(const BackupSettings& before, const BackupSettings& after) {
  if (before.schedule_enabled != after.schedule_enabled) return true;
  return before.schedule_enabled && before.interval_hours != after.interval_hours;
}

std::optional<Clock::time_point> next_after(const BackupSettings& settings, Clock::time_point at) {
  if (!settings.schedule_enabled) return std::nullopt;
  return at + interval(settings);
}

class SteadyClock final : public ScheduleClock {
 public:
  Clock::time_point now() const override { return Clock::now(); }
  runtime::Task<void> sleep_until(Clock::time_point deadline) override { return runtime::sleep_until(deadline); }
};

runtime::Task<BackupRunOutcome> run_body(const BackupBody& body, BackupTrigger trigger) {
  std::exception_ptr failure;
  try {
    co_return BackupRunOutcome(std::in_place_index<0>, co_await body(trigger));
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancellation is the loop being dropped: it ends the loop too.
  if (runtime::is_cancellation(failure)) std::rethrow_exception(failure);
  co_return BackupRunOutcome(std::in_place_index<1>, Panicked{runtime::describe(failure)});
}

runtime::Task<void> wait_for(BackupInbox& inbox, ScheduleClock& clock, std::optional<Clock::time_point> deadline) {
  using boost::asio::experimental::awaitable_operators::operator||;
  if (!deadline) {
    co_await inbox.wakeup().notified();
    co_return;
  }
  co_await (clock.sleep_until(*deadline) || inbox.wakeup().notified());
}

}  // namespace

std::string_view backup_trigger_name(BackupTrigger trigger) {
  switch (trigger) {
    case BackupTrigger::Scheduled:
      return "Scheduled";
    case BackupTrigger::GlobalMerge:
      return "GlobalMerge";
    case BackupTrigger::GlobalScript:
      return "GlobalScript";
  }
  return "Scheduled";
}

std::string_view backup_trigger_label(BackupTrigger trigger) {
  switch (trigger) {
    case BackupTrigger::Scheduled:
      return "scheduled";
    case BackupTrigger::GlobalMerge:
      return "merge";
    case BackupTrigger::GlobalScript:
      return "script";
  }
  return "scheduled";
}

void BackupInbox::apply_settings(BackupSettings settings) {
  {
    std::lock_guard lock(mutex_);
    auto& pending = contents_.pending_settings;
    if (pending && *pending == settings) return;
    if (pending && schedule_differs(*pending, settings)) contents_.rearm = true;
    pending = settings;
    if (!settings.backup_on_change) {
      contents_.drop_pending = true;
      contents_.queued_change.reset();
      contents_.queued_change_with_settings.reset();
    }
  }
  wakeup_.notify_one();
}

void BackupInbox::notify_change(BackupTrigger trigger) {
  {
    std::lock_guard lock(mutex_);
    const auto& pending = contents_.pending_settings;
    if (pending && !pending->backup_on_change) return;
    auto& slot = pending ? contents_.queued_change_with_settings : contents_.queued_change;
    if (slot) return;
    slot = trigger;
  }
  wakeup_.notify_one();
}

BackupInboxContents BackupInbox::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(contents_, BackupInboxContents{});
}

std::optional<BackupTrigger> plan_backup(BackupSchedulerState& state, BackupInboxContents taken,
                                         Clock::time_point now) {
  if (taken.drop_pending) state.pending_change.reset();
  // A change reported under the settings in force counts only if they take changes.
  std::optional<BackupTrigger> queued = state.settings.backup_on_change ? taken.queued_change : std::nullopt;
  if (taken.pending_settings) {
    const BackupSettings& next = *taken.pending_settings;
    if (taken.rearm || schedule_differs(state.settings, next)) state.next_run = next_after(next, now);
    state.settings = next;
  }
  if (state.settings.backup_on_change) {
    if (!state.pending_change) state.pending_change = queued ? queued : taken.queued_change_with_settings;
  } else {
    state.pending_change.reset();
  }
  const bool recent = state.last_success && now - *state.last_success < kBackupMinimumGap;
  if (state.next_run && *state.next_run <= now) {
    state.next_run.reset();
    if (!recent) return BackupTrigger::Scheduled;
    state.next_run = next_after(state.settings, now);
    state.pending_change.reset();
    return std::nullopt;
  }
  const std::optional<BackupTrigger> change = std::exchange(state.pending_change, std::nullopt);
  if (change && !recent) return change;
  return std::nullopt;
}

void finish_backup(BackupSchedulerState& state, BackupTrigger trigger, const BackupRunOutcome& outcome,
                   Clock::time_point end) {
  if (trigger == BackupTrigger::Scheduled) state.next_run = next_after(state.settings, end);
  const auto* result = std::get_if<0>(&outcome);
  if (result && result->ok()) state.last_success = result->value();
}

std::shared_ptr<ScheduleClock> steady_schedule_clock() { return std::make_shared<SteadyClock>(); }

runtime::Task<void> run_backup_schedule(std::shared_ptr<BackupInbox> inbox, std::shared_ptr<ScheduleClock> clock,
                                        BackupBody body, BackupFinished finished) {
  BackupSchedulerState state;
  for (;;) {
    const std::optional<BackupTrigger> run = plan_backup(state, inbox->take(), clock->now());
    if (!run) {
      co_await wait_for(*inbox, *clock, state.next_run);
      continue;
    }
    BackupRunOutcome outcome = co_await run_body(body, *run);
    const Clock::time_point end = clock->now();
    finish_backup(state, *run, outcome, end);
    finished(*run, outcome, end);
  }
}

}  // namespace task
