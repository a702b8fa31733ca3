/*
 * Tests the backup schedule in layers: first the inbox's slot rules, then plan_backup and
 * finish_backup called directly on hand-built states with invented instants, and last the whole
 * loop on a manual clock. The planning tests pass one state through several calls, so the order of
 * their steps matters.
 */
#include "task/backup_schedule.hpp"

#include <gtest/gtest.h>

#include "task/testing/manual_clock.hpp"
#include "task/tests/task_test_support.hpp"

namespace task {
namespace {

using namespace std::chrono_literals;
using T = BackupTrigger;

// A fixed instant makes the expected deadlines exact sums, with no tolerance for real time
// passing.
const Clock::time_point kNow = Clock::time_point() + 1000h;

BackupSettings schedule(std::uint64_t hours, bool on_change = true) { return {hours, true, on_change}; }
// Both constants have the schedule off and differ in whether reported changes are taken.
const BackupSettings kOff{24, false, true};
const BackupSettings kNoChanges{24, false, false};

TEST(BackupInboxTest, HandOverAndReportsFillTheirSlots) {
  struct Case {
    const char* name;
    std::function<void(BackupInbox&)> calls;
    BackupInboxContents expected;
  };
  const std::vector<Case> cases = {
      {"first report wins",
       [](BackupInbox& in) { in.notify_change(T::GlobalScript), in.notify_change(T::GlobalMerge); },
       {std::nullopt, T::GlobalScript, std::nullopt, false, false}},
      {"report with settings pending",
       [](BackupInbox& in) {
         // No settings are pending yet, so the merge lands in the plain slot. The script comes
         // after kOff is pending and takes the other slot, so neither displaces the other.
         in.notify_change(T::GlobalMerge);
         in.apply_settings(kOff);
         in.notify_change(T::GlobalScript);
       },
       {kOff, T::GlobalMerge, T::GlobalScript, false, false}},
      {"changes switched off drop everything",
       [](BackupInbox& in) {
         // The queued merge is forgotten and the later script refused. The last expected flag,
         // drop_pending, makes the loop forget a change it already holds.
         in.notify_change(T::GlobalMerge);
         in.apply_settings(kNoChanges);
         in.notify_change(T::GlobalScript);
       },
       {kNoChanges, std::nullopt, std::nullopt, false, true}},
      {"a new schedule re-arms",
       [](BackupInbox& in) {
         in.apply_settings(schedule(24));
         in.apply_settings(schedule(12));
       },
       {schedule(12), std::nullopt, std::nullopt, true, false}},
      {"only the change switch differs",
       [](BackupInbox& in) {
         // The interval moves from 24 to 6 hours with the schedule off, so the newer settings are
         // handed over without a re-arm.
         in.apply_settings(kOff);
         in.apply_settings(BackupSettings{6, false, true});
       },
       {BackupSettings{6, false, true}, std::nullopt, std::nullopt, false, false}},
  };
  for (const Case& c : cases) {
    BackupInbox inbox;
    c.calls(inbox);
    EXPECT_EQ(inbox.take(), c.expected) << c.name;
    // A second take finds nothing, since the first one clears the slots and both flags.
    EXPECT_EQ(inbox.take(), BackupInboxContents{}) << c.name;
  }
}

TEST(BackupPlanTest, SettingsSetTheDeadlineOnlyWhenTheScheduleChanges) {
  BackupSchedulerState state;
  EXPECT_EQ(plan_backup(state, {.pending_settings = schedule(24)}, kNow), std::nullopt);
  EXPECT_EQ(state.next_run, kNow + 24h);
  // Equal settings an hour later must not move the deadline, or repeated hand-overs could push the
  // backup away for good.
  plan_backup(state, {.pending_settings = schedule(24)}, kNow + 1h);
  EXPECT_EQ(state.next_run, kNow + 24h);
  // With rearm set, equal settings do count afresh: 1 h + 24 h gives 25 h.
  plan_backup(state, {.pending_settings = schedule(24), .rearm = true}, kNow + 1h);
  EXPECT_EQ(state.next_run, kNow + 25h);
  plan_backup(state, {.pending_settings = schedule(12)}, kNow + 2h);
  EXPECT_EQ(state.next_run, kNow + 14h);
  plan_backup(state, {.pending_settings = kOff}, kNow + 3h);
  EXPECT_EQ(state.next_run, std::nullopt);
}

TEST(BackupPlanTest, ChangesRunUnlessOffOrTooSoon) {
  BackupSchedulerState state;
  // Default settings take changes, and without an earlier success there is no gap to respect.
  EXPECT_EQ(plan_backup(state, {.queued_change = T::GlobalMerge}, kNow), T::GlobalMerge);

  state.last_success = kNow;
  // 59 s is just inside the 60 s gap.
  EXPECT_EQ(plan_backup(state, {.queued_change = T::GlobalScript}, kNow + 59s), std::nullopt);
  // Dropped, not postponed.
  EXPECT_EQ(plan_backup(state, {}, kNow + 61s), std::nullopt);
  EXPECT_EQ(plan_backup(state, {.queued_change = T::GlobalScript}, kNow + 61s), T::GlobalScript);

  // A change reported under settings that take none is not kept.
  state = BackupSchedulerState{kNoChanges, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(plan_backup(state, {.pending_settings = kOff, .queued_change = T::GlobalMerge}, kNow), std::nullopt);
  // One reported while the new settings were pending is.
  EXPECT_EQ(plan_backup(state, {.pending_settings = kOff, .queued_change_with_settings = T::GlobalMerge}, kNow),
            T::GlobalMerge);
}

TEST(BackupPlanTest, ADueScheduleWithinTheGapMovesOnAndDropsTheChange) {
  // The deadline equals the current instant, which already counts as due, but the last success is
  // only 30 s old. The run is skipped and the next one set to kNow + 2 h, so the loop does not
  // find the same deadline due again.
  BackupSchedulerState state{schedule(2), kNow, kNow - 30s, T::GlobalMerge};
  EXPECT_EQ(plan_backup(state, {}, kNow), std::nullopt);
  EXPECT_EQ(state.next_run, kNow + 2h);
  EXPECT_EQ(state.pending_change, std::nullopt);

  // Due and not recent: the scheduled run goes first, the change waits.
  state = BackupSchedulerState{schedule(2), kNow, std::nullopt, T::GlobalMerge};
  EXPECT_EQ(plan_backup(state, {}, kNow), T::Scheduled);
  EXPECT_EQ(state.pending_change, T::GlobalMerge);
}

TEST(BackupPlanTest, FinishingReArmsScheduledRunsAndRemembersSuccess) {
  BackupSchedulerState state{schedule(3), std::nullopt, std::nullopt, std::nullopt};
  // A run caused by a change leaves next_run alone but still counts as a success for the gap.
  finish_backup(state, T::GlobalMerge, Result<Clock::time_point>(kNow), kNow);
  EXPECT_EQ(state.next_run, std::nullopt);
  EXPECT_EQ(state.last_success, kNow);
  // A failed scheduled run re-arms too, counted from its end: 1 h + 3 h gives 4 h. The last
  // success stays as it was.
  finish_backup(state, T::Scheduled, Result<Clock::time_point>(Error("disk full")), kNow + 1h);
  EXPECT_EQ(state.next_run, kNow + 4h);
  EXPECT_EQ(state.last_success, kNow);
  finish_backup(state, T::Scheduled, Panicked{"boom"}, kNow + 2h);
  EXPECT_EQ(state.last_success, kNow);
}

TEST(BackupTriggerTest, NamesAndLabels) {
  EXPECT_EQ(backup_trigger_name(T::GlobalScript), "GlobalScript");
  EXPECT_EQ(backup_trigger_label(T::GlobalMerge), "merge");
  EXPECT_EQ(backup_trigger_label(T::Scheduled), "scheduled");
}

TEST(BackupScheduleLoopTest, RunsOnTheClockAndOnReports) {
  auto rt = testing::make_runtime();
  auto inbox = std::make_shared<BackupInbox>();
  auto clock = std::make_shared<testing::ManualScheduleClock>();
  testing::Recorded<T> runs;
  testing::Recorded<T> finished;
  // Returns the manual clock's time as the stored instant, so the gap is measured on the same
  // clock the loop reads.
  BackupBody body = [&runs, clock](T trigger) -> runtime::Task<Result<Clock::time_point>> {
    runs.add(trigger);
    co_return clock->now();
  };
  BackupFinished done = [&finished](T trigger, const BackupRunOutcome&, Clock::time_point) { finished.add(trigger); };
  auto loop = rt.handle().spawn_owned(run_backup_schedule(inbox, clock, body, done));
  inbox->apply_settings(schedule(1));
  rt.handle().block_on([&]() -> runtime::Task<void> {
    // Lets the loop take the settings first. If the clock moved earlier, the deadline would be
    // counted from the later time and the advance would not reach it.
    co_await runtime::sleep(5ms);
    clock->advance(1h);
    co_await testing::eventually([&] { return finished.get().size() == 1; });
    inbox->notify_change(T::GlobalScript);  // within a minute of the last run
    // The script must be taken and dropped before the clock moves. Still in the inbox, it would
    // keep its slot against the merge and run once the gap is over.
    co_await runtime::sleep(5ms);
    // Two minutes clear the gap yet stay short of the next hourly deadline, so the second run can
    // come only from the merge.
    clock->advance(2min);
    inbox->notify_change(T::GlobalMerge);
    co_await testing::eventually([&] { return finished.get().size() == 2; });
  });
  EXPECT_EQ(runs.get(), (std::vector<T>{T::Scheduled, T::GlobalMerge}));
}

}  // namespace
}  // namespace task
