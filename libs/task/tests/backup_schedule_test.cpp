#include "task/backup_schedule.hpp"

#include <gtest/gtest.h>

#include "runtime/timeout.hpp"
#include "task/tests/task_test_support.hpp"

namespace task {
namespace {

using namespace std::chrono_literals;

const Clock::time_point kNow = Clock::time_point() + 1000h;

BackupSettings enabled(std::uint64_t hours) { return {true, hours, true}; }

std::optional<Clock::time_point> deadline(const Schedule<BackupState>& schedule) {
  if (auto* periodic = std::get_if<PeriodicDeadline>(&schedule.next_periodic)) return periodic->at;
  return std::nullopt;
}

TEST(BackupScheduleTest, SettingsSetTheDeadlineOnlyWhenTheScheduleChanges) {
  Schedule<BackupState> schedule{Unscheduled{}, std::nullopt, {}};
  apply_backup_request({.settings = enabled(24)}, schedule, kNow);
  EXPECT_EQ(deadline(schedule), kNow + 24h);

  apply_backup_request({.settings = enabled(24)}, schedule, kNow + 1h);
  EXPECT_EQ(deadline(schedule), kNow + 24h);

  apply_backup_request({.settings = enabled(24), .recompute = true}, schedule, kNow + 1h);
  EXPECT_EQ(deadline(schedule), kNow + 25h);

  apply_backup_request({.settings = enabled(6)}, schedule, kNow + 2h);
  EXPECT_EQ(deadline(schedule), kNow + 8h);

  apply_backup_request({.settings = BackupSettings{false, 6, true}}, schedule, kNow + 3h);
  EXPECT_TRUE(std::holds_alternative<NoPeriodicRun>(schedule.next_periodic));
}

TEST(BackupScheduleTest, StayingDisabledLeavesTheScheduleUntouched) {
  Schedule<BackupState> schedule{Unscheduled{}, std::nullopt, {}};
  apply_backup_request({.settings = BackupSettings{false, 12, true}}, schedule, kNow);
  EXPECT_TRUE(std::holds_alternative<Unscheduled>(schedule.next_periodic));
}

TEST(BackupScheduleTest, RequestsCountOnlyWhileActive) {
  Schedule<BackupState> schedule{Unscheduled{}, std::nullopt, {}};
  apply_backup_request({.settings = {}, .run_now = true}, schedule, kNow);
  EXPECT_FALSE(schedule.pending_request);

  apply_backup_request({.settings = enabled(24), .run_now = true}, schedule, kNow);
  EXPECT_EQ(schedule.pending_request, kNow);

  apply_backup_request({.settings = BackupSettings{true, 24, false}}, schedule, kNow);
  EXPECT_FALSE(schedule.pending_request);
}

TEST(BackupScheduleTest, FallbackRequestOnlyWhenNonePending) {
  Schedule<BackupState> schedule{Unscheduled{}, std::nullopt, {}};
  apply_backup_request({.settings = enabled(24), .run_now = true}, schedule, kNow);
  apply_backup_request({.settings = {}, .run_if_none_pending = true}, schedule, kNow + 1s);
  EXPECT_EQ(schedule.pending_request, kNow);
  apply_backup_request({.settings = {}, .drop_pending = true}, schedule, kNow + 2s);
  EXPECT_FALSE(schedule.pending_request);
  apply_backup_request({.settings = {}, .run_if_none_pending = true}, schedule, kNow + 3s);
  EXPECT_EQ(schedule.pending_request, kNow + 3s);
}

TEST(BackupScheduleTest, NoRunWithinAMinuteOfTheLastOne) {
  Schedule<BackupState> schedule{PeriodicDeadline{kNow, Trigger::Scheduled}, kNow, BackupState{enabled(2), kNow - 30s}};
  apply_backup_request({}, schedule, kNow);
  EXPECT_EQ(deadline(schedule), kNow + 2h);
  EXPECT_FALSE(schedule.pending_request);

  // A minute later the request stands.
  apply_backup_request({.settings = {}, .run_now = true}, schedule, kNow + 30s);
  EXPECT_EQ(schedule.pending_request, kNow + 30s);
}

TEST(BackupScheduleTest, CompletionSetsTheNextDeadlineAfterScheduledRunsAndRecordsSuccess) {
  Schedule<BackupState> schedule{NoPeriodicRun{}, std::nullopt, BackupState{enabled(3), {}}};
  complete_backup_run(schedule, Trigger::Requested, BackupOutcome(kNow), kNow);
  EXPECT_TRUE(std::holds_alternative<NoPeriodicRun>(schedule.next_periodic));
  EXPECT_EQ(schedule.state.last_run, kNow);

  complete_backup_run(schedule, Trigger::Scheduled, BackupOutcome(Error("disk full")), kNow + 1h);
  EXPECT_EQ(deadline(schedule), kNow + 4h);
  EXPECT_EQ(schedule.state.last_run, kNow);

  complete_backup_run(schedule, Trigger::Scheduled, Panicked{"boom"}, kNow + 2h);
  EXPECT_EQ(schedule.state.last_run, kNow);

  schedule.state.settings.enabled = false;
  complete_backup_run(schedule, Trigger::Scheduled, BackupOutcome(kNow + 3h), kNow + 3h);
  EXPECT_TRUE(std::holds_alternative<NoPeriodicRun>(schedule.next_periodic));
  EXPECT_EQ(schedule.state.last_run, kNow + 3h);
}

TEST(BackupScheduleTest, PanicMessageNamesTheTrigger) {
  EXPECT_EQ(backup_panic_message(Trigger::Scheduled), "Auto backup panicked (Scheduled)");
  EXPECT_EQ(backup_panic_message(Trigger::Requested), "Auto backup panicked (Requested)");
}

TEST(BackupScheduleTest, SettingsUpdateWakesOnlyWhenTheSettingsDiffer) {
  auto rt = testing::make_runtime();
  rt.handle().block_on([]() -> runtime::Task<void> {
    RequestSlot<BackupRequest> slot;
    update_backup_settings(slot, enabled(24));
    co_await slot.wakeup().notified();
    update_backup_settings(slot, enabled(24));
    auto woken = co_await runtime::timeout(5ms, slot.wakeup().notified());
    EXPECT_FALSE(woken.ok());
    update_backup_settings(slot, enabled(12));
    co_await slot.wakeup().notified();
    EXPECT_EQ(slot.take().settings, enabled(12));
  });
}

}  // namespace
}  // namespace task
