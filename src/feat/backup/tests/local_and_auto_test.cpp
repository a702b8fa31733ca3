/*
 * Tests local backups and the automatic ones built on them, from the stored names to pruning and
 * scheduling. Each fixture test works in its own data home and judges by the files in the backup
 * folder and by the log lines. The scheduler tests drive a manual clock, so hours pass at once,
 * but its tasks run in real time; the tests therefore poll for a result, or pause briefly before
 * checking that nothing happened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feat/backup/auto_backup.hpp"
#include "feat/backup/local_backup.hpp"
#include "feat/backup/tests/backup_fixture.hpp"
#include "platform/system_name.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/time.hpp"
#include "task/testing/manual_clock.hpp"

namespace feat::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// A stored backup's name: the system's name, "-backup-", the time stamp,
// then `rest`. GoogleTest's regular expressions on Windows have no
// brackets, so the stamp's characters are checked here.
::testing::Matcher<std::string> backup_name(std::string rest) {
  const std::string prefix = std::string(platform::system_name()) + "-backup-";
  return ::testing::Truly([prefix, rest](const std::string& name) {
    // The length test comes first: it demands at least one stamp character and keeps the
    // subtraction below from wrapping. With ".zip" as `rest`, the name
    // "linux-backup-2025-03-04_05-06-07.zip" leaves "2025-03-04_05-06-07", while an automatic
    // backup's name leaves letters and fails.
    if (name.size() <= prefix.size() + rest.size() || !name.starts_with(prefix) || !name.ends_with(rest)) return false;
    const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - rest.size());
    return stamp.find_first_not_of("0123456789_-") == std::string::npos;
  });
}

class LocalBackupTest : public backup_testing::BackupTest {
 protected:
  Result<std::string> create(BackupNaming naming) {
    return run(
        [naming]() -> runtime::Task<Result<std::string>> { co_return co_await create_local_backup_named(naming); });
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    // A directory listing comes in no fixed order, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LocalBackupTest, BackupsOfOneNameNeverReplaceEachOther) {
  // A naming that ignores the proposed name forces the same name each time; the numbering starts
  // at 2 with the second backup.
  BackupNaming same = [](std::string_view) { return std::string("same.zip"); };
  EXPECT_EQ(create(same).value(), "same.zip");
  const std::string first = read_file(folder / "same.zip");
  EXPECT_EQ(create(same).value(), "same-2.zip");
  EXPECT_EQ(create(same).value(), "same-3.zip");
  EXPECT_EQ(read_file(folder / "same.zip"), first);
#ifndef _WIN32
  // Windows keeps a file private through its security descriptor, not mode bits.
  EXPECT_EQ(fs::status(folder / "same-2.zip").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_TRUE(fs::is_empty(root / "tmp" / "quenor-backup"));

  // Returning the proposed name unchanged shows what the default looks like.
  BackupNaming own = [](std::string_view name) { return std::string(name); };
  EXPECT_THAT(create(own).value(), backup_name(".zip"));
}

TEST_F(LocalBackupTest, AcrossVolumesTheArchiveIsCopiedAndTheTemporaryFileRemoved) {
  // The test counts on /dev/shm being another file system than the test's root, so that renaming
  // from there fails and the copy has to take over. The root's own name keeps the folder apart
  // from those of other tests.
  const fs::path shm = fs::path("/dev/shm") / root.filename();
  keep_env("TMPDIR", shm.string());
  fs::create_directories(shm);
  BackupNaming own = [](std::string_view name) { return std::string(name); };
  auto stored = create(own);
  QN_ASSERT_OK(stored);
  EXPECT_TRUE(fs::is_regular_file(folder / *stored));
  EXPECT_TRUE(fs::is_empty(shm / "quenor-backup"));
  EXPECT_THAT(log_lines(), Contains(HasSubstr("[Backup] Failed to rename backup file directly, fallback to "
                                              "copy/remove: Invalid cross-device link")));
  fs::remove_all(shm);
}

TEST_F(LocalBackupTest, PruningKeepsTwentyAutomaticBackupsAndTouchesNothingElse) {
  // Far enough back that every time set below, up to 50 hours later, still lies in the past.
  const auto base = fs::file_time_type::clock::now() - 100h;
  for (int i = 0; i < 22; ++i) {
    const fs::path path = folder / fmt::format("linux-backup-{:02}-auto-scheduled.zip", i);
    write_file(path, "a");
    // A higher number means a newer file, so 00 is the oldest.
    fs::last_write_time(path, base + std::chrono::hours(i));
  }
  // Holds "-auto-" without being an archive and is the newest of all: it takes one of the twenty
  // places, which is why three numbered files go and not two.
  write_file(folder / "x-auto-y.txt", "counts");
  fs::last_write_time(folder / "x-auto-y.txt", base + 50h);
  // These are older than every automatic backup and would go first if they counted. The upper-case
  // name shows that "-auto-" is matched by case.
  for (const char* other : {"X-AUTO-Y.zip", "linux-backup-2025-03-04_05-06-07.zip", "notes.txt"}) {
    write_file(folder / other, "kept");
    fs::last_write_time(folder / other, base - 10h);
  }
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await auto_backup::prune_auto_backups(); }));
  std::vector<std::string> names = folder_names();
  // 22 numbered files, the text file and 3 others make 26; of the 23 that count, 20 stay, so 3 go
  // and 23 files remain.
  EXPECT_EQ(names.size(), 23u);
  for (const char* gone : {"linux-backup-00-auto-scheduled.zip", "linux-backup-01-auto-scheduled.zip",
                           "linux-backup-02-auto-scheduled.zip"}) {
    EXPECT_THAT(names, ::testing::Not(Contains(gone)));
  }
  EXPECT_THAT(names, Contains("x-auto-y.txt"));
  EXPECT_THAT(names, Contains("X-AUTO-Y.zip"));
  EXPECT_THAT(names, Contains("notes.txt"));
}

TEST(AutoBackupSettingsTest, DerivedFromTheSettingsRecord) {
  struct Case {
    std::optional<std::uint64_t> hours;
    std::optional<bool> schedule;
    std::optional<bool> on_change;
    auto_backup::AutoBackupSettings expected;
  };
  // Unset fields give 24 hours, no schedule and backups on change. The hours are held between 1
  // and 168: 0 becomes 1, 500 becomes 168, and 168 itself stays.
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, std::nullopt, {24, false, true}},
                                         {0, true, false, {1, true, false}},
                                         {168, false, true, {168, false, true}},
                                         {500, std::nullopt, std::nullopt, {168, false, true}}}) {
    IKestrin settings;
    settings.auto_backup_interval_hours = c.hours;
    settings.enable_auto_backup_schedule = c.schedule;
    settings.auto_backup_on_change = c.on_change;
    EXPECT_EQ(auto_backup::settings_from(settings), c.expected);
  }
}

class AutoBackupTest : public LocalBackupTest {
 protected:
  std::vector<std::string> auto_names() const {
    std::vector<std::string> names;
    // Before the first backup the folder may not exist, and listing a missing folder would throw.
    if (!fs::exists(folder)) return names;
    for (const std::string& name : folder_names()) {
      if (name.find("-auto-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  // Waits in real time for at least `count` automatic backups; the manual clock doesn't move
  // meanwhile.
  bool wait_for(std::size_t count) {
    return runtime::testing::holds_within(5s, [&] { return auto_names().size() >= count; });
  }
};

TEST_F(AutoBackupTest, ScheduledAndChangeRunsWithTheirNamesAndTheMinuteGap) {
  auto clock = std::make_shared<task::testing::ManualScheduleClock>();
  auto_backup::Scheduler scheduler(rt->handle(), clock);
  scheduler.apply_settings({1, true, true});
  run([]() -> runtime::Task<void> { co_await runtime::sleep(20ms); });
  EXPECT_TRUE(auto_names().empty());
  // Read before the clock moves, so that a higher count later proves the scheduler has finished
  // the run and is waiting again.
  const int before_run = clock->sleeps_started();
  clock->advance(1h);
  ASSERT_TRUE(wait_for(1));
  EXPECT_THAT(auto_names()[0], backup_name("-auto-scheduled.zip"));
  // The line follows the stored file.
  EXPECT_TRUE(runtime::testing::holds_within(5s, [&] {
    return ::testing::Matches(Contains(AllOf(
        HasSubstr("[Backup] Auto backup created (Scheduled): " + std::string(platform::system_name()) + "-backup-"),
        EndsWith("-auto-scheduled.zip"))))(log_lines());
  }));

  // Within a minute of the last backup: dropped, and not brought back later.
  ASSERT_TRUE(runtime::testing::holds_within(5s, [&] { return clock->sleeps_started() > before_run; }));
  const int parked = clock->sleeps_started();
  scheduler.notify_change(auto_backup::AutoBackupTrigger::GlobalMerge);
  // A new sleep shows that the report was handled. Advancing the clock earlier could carry the
  // report past the minute's gap and let it run.
  ASSERT_TRUE(runtime::testing::holds_within(5s, [&] { return clock->sleeps_started() > parked; }));
  clock->advance(2min);
  run([]() -> runtime::Task<void> { co_await runtime::sleep(50ms); });
  EXPECT_EQ(auto_names().size(), 1u);

  // The clock now stands two minutes after the last backup, so this change is outside the gap and
  // runs without a further advance.
  scheduler.notify_change(auto_backup::AutoBackupTrigger::GlobalScript);
  ASSERT_TRUE(wait_for(2));
  EXPECT_THAT(auto_names(), Contains(EndsWith("-auto-script.zip")));

  // Changes switched off: a report is dropped.
  scheduler.apply_settings({1, false, false});
  // Moves past the gap first, so that only the switch can explain why no third backup appears.
  clock->advance(2min);
  scheduler.notify_change(auto_backup::AutoBackupTrigger::GlobalMerge);
  run([]() -> runtime::Task<void> { co_await runtime::sleep(50ms); });
  EXPECT_EQ(auto_names().size(), 2u);
}

TEST_F(AutoBackupTest, AFailedRunIsLoggedWithItsTrigger) {
  // Without this file the backup can't be made, which provokes the failure.
  fs::remove(home / "profiles.yaml");
  auto clock = std::make_shared<task::testing::ManualScheduleClock>();
  auto_backup::Scheduler scheduler(rt->handle(), clock);
  // No settings were applied, so this also relies on a fresh scheduler acting on a change.
  scheduler.notify_change(auto_backup::AutoBackupTrigger::GlobalMerge);
  EXPECT_TRUE(runtime::testing::holds_within(5s, [&] {
    for (const std::string& line : log_lines()) {
      if (line.find("WARN [Backup] Auto backup failed (GlobalMerge): ") != std::string::npos) return true;
    }
    return false;
  }));
  // The failed run must not leave a file under an automatic backup's name.
  EXPECT_TRUE(auto_names().empty());
}

}  // namespace
}  // namespace feat::backup
