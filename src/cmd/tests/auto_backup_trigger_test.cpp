/*
 * Checks how saves fill the backup scheduler's slots under each change switch, and where an
 * archive name takes its suffix. The scheduler state is shared by the whole process, so the helper
 * resets it, replays the saves through fill_pending_slot and returns a snapshot of the slots.
 */
#include <gtest/gtest.h>

#include "cmd/auto_backup_trigger.hpp"
#include "feat/backup/scheduler_state.hpp"

namespace executor {
namespace {

using auto_backup::ChangeSwitch;

struct Slots {
  std::uint8_t pending;
  std::uint8_t early;
  std::uint64_t wakes;
  bool operator==(const Slots&) const = default;
};

Slots after(ChangeSwitch on_change, std::initializer_list<std::uint8_t> saves) {
  auto& state = auto_backup::scheduler_state();
  {
    // The inner scope releases the lock before the saves run; it is taken again for the snapshot.
    std::lock_guard guard(state.lock);
    state.on_change = on_change;
    state.pending_change = auto_backup::kNoTrigger;
    state.early_change = auto_backup::kNoTrigger;
    state.wakes = 0;
  }
  for (std::uint8_t kind : saves) fill_pending_slot(kind);
  std::lock_guard guard(state.lock);
  return Slots{state.pending_change, state.early_change, state.wakes};
}

TEST(AutoBackupTriggerTest, TheFirstPendingKindAbsorbsLaterOnes) {
  // With the switch on, the first 2 takes the pending slot and the later 2 and 1 change nothing,
  // so there is one wake. Slots left as reset read 255. With the switch unset, the first kind goes
  // to the early slot instead.
  EXPECT_EQ(after(ChangeSwitch::On, {2, 2, 1}), (Slots{2, 255, 1}));
  EXPECT_EQ(after(ChangeSwitch::On, {1}), (Slots{1, 255, 1}));
  EXPECT_EQ(after(ChangeSwitch::Off, {1, 2}), (Slots{255, 255, 0}));
  EXPECT_EQ(after(ChangeSwitch::Unset, {1, 2}), (Slots{255, 1, 1}));
}

TEST(AutoBackupTriggerTest, AWaitingSchedulerIsWoken) {
  auto receiver = auto_backup::scheduler_state().wake.subscribe();
  after(ChangeSwitch::On, {2});
  // The helper resets the wake count to 0, so one save gives 1 whatever earlier tests did.
  EXPECT_EQ(receiver.borrow(), 1u);
}

TEST(ArchiveNameTest, TheSuffixGoesBeforeTheLastDot) {
  EXPECT_EQ(backup::name_with_suffix("backup.zip", "merge"), "backup-auto-merge.zip");
  EXPECT_EQ(backup::name_with_suffix("a.b.zip", "script"), "a.b-auto-script.zip");
  EXPECT_EQ(backup::name_with_suffix("backup", "scheduled"), "backup-auto-scheduled");
  // The only dot is at the front, so the suffix ends up before everything.
  EXPECT_EQ(backup::name_with_suffix(".zip", "merge"), "-auto-merge.zip");
}

}  // namespace
}  // namespace executor
