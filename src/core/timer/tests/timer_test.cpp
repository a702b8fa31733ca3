// The profile update timer on a test clock: first delays, interval changes,
// retiring a task whose update is in flight, the next update time, failed
// updates and deadlines too far for the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/tests/config_test_support.hpp"
#include "core/notify/handle.hpp"
#include "core/timer/timer.hpp"
#include "runtime/notify.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/time.hpp"

namespace timer {
namespace {

using runtime::testing::holds_within;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::int64_t kWallStart = 1'700'000'000;

// Time moves only when the test says so.
class TestClock final : public TimerClock {
 public:
  // Both clocks share one offset, so deadlines and update times move together.
  runtime::Clock::time_point now() const override { return start_ + std::chrono::seconds(offset_.load()); }
  std::int64_t unix_seconds() const override { return kWallStart + offset_.load(); }
  // Polls in real milliseconds until the test has moved the clock to the deadline, so a sleeper
  // wakes shortly after an advance, not in the same instant.
  runtime::Task<void> sleep_until(runtime::Clock::time_point deadline) const override {
    while (now() < deadline) co_await runtime::sleep(std::chrono::milliseconds(1));
  }
  void advance(std::int64_t seconds) { offset_ += seconds; }

 private:
  const runtime::Clock::time_point start_ = runtime::Clock::now();
  std::atomic<std::int64_t> offset_{0};
};

// The interval is in minutes; without one, the item has no option at all.
PrfItem remote(std::string uid, std::optional<std::uint64_t> interval, std::optional<std::uint64_t> updated) {
  PrfItem item;
  item.uid = TriStr(uid);
  item.itype = TriStr("remote");
  item.updated = updated;
  if (interval) {
    item.option.emplace();
    item.option->update_interval = interval;
  }
  return item;
}

// Runs a real Timer with its updates replaced by update() below. The test thread changes the
// profiles and the clock, then reads back updates, events and log lines; the three flags choose
// how an update ends.
class TimerTest : public config_testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      std::lock_guard guard(lock);
      events.push_back(std::string(handle::event_name(event)) + " " + handle::event_payload_json(event));
    });
    TimerDeps deps{clock, [this](std::string uid) { return update(std::move(uid)); }, [] { return true; }};
    timer.emplace(std::move(deps), rt->handle());
  }
  void TearDown() override {
    // An update still held by hold_updates would otherwise stay suspended at teardown.
    release.notify_one();
    handle::Handle::global().set_event_sink({});
    run([]() -> runtime::Task<void> { (co_await Config::profiles()).discard(); });
    ConfigTest::TearDown();
  }

  runtime::Task<Status> update(std::string uid) {
    {
      // The lock's block ends before the wait below, so it isn't held while the coroutine is
      // suspended.
      std::lock_guard guard(lock);
      updates.push_back(uid);
    }
    // Throwing comes first, then holding, and failing is read only after the release, so a held
    // update can still be made to fail.
    if (throw_updates) throw std::runtime_error("thrown");
    if (hold_updates) co_await release.notified();
    if (fail_updates) co_return Error("boom");
    co_return Status{};
  }
  void use_items(std::vector<PrfItem> items) {
    run([items]() -> runtime::Task<void> {
      ProfilesLayer layer = co_await Config::profiles();
      auto replace = [items](IProfiles& copy) -> runtime::Task<Status> {
        copy.items = items;
        co_return Status{};
      };
      EXPECT_TRUE((co_await layer.modify_committed(std::move(replace))).ok());
    });
  }
  void init() {
    Status done = run([this]() -> runtime::Task<Status> { co_return co_await timer->init(); });
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(done.ok()) << done.error().chain();
  }
  void refresh() {
    Status done = run([this]() -> runtime::Task<Status> { co_return co_await timer->refresh(); });
    ASSERT_TRUE(done.ok()) << done.error().chain();
  }
  std::optional<std::int64_t> next_update(std::string uid) {
    return run([this, uid]() -> runtime::Task<std::optional<std::int64_t>> {
      co_return co_await timer->next_update_time(uid);
    });
  }
  std::vector<std::string> updated_uids() {
    std::lock_guard guard(lock);
    return updates;
  }
  std::vector<std::string> recorded_events() {
    std::lock_guard guard(lock);
    return events;
  }
  std::vector<std::string> timer_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_lines()) {
      if (line.find("[Timer]") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // The scheduler saw the clock move and did nothing.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }
  bool logged_within(const std::string& line) {
    return holds_within(std::chrono::seconds(5), [&] {
      const auto lines = log_lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // After the first run reported back, the second comes `seconds` later.
  void expect_next_run_one_interval_later(std::int64_t seconds) {
    // Gives the scheduler time to take in the first report before the clock moves. With 1800 s, an
    // advance of 1799 must bring no run and one more second must.
    settle();
    clock->advance(seconds - 1);
    settle();
    EXPECT_EQ(updated_uids().size(), 1u);
    clock->advance(1);
    EXPECT_TRUE(updates_reach(2));
  }
  // R's update starts at once and stays in flight while its automatic
  // updates are switched off.
  void switch_off_while_in_flight() {
    // Set before init, because R is 7200 s old with an 1800 s interval and its update starts
    // immediately.
    hold_updates = true;
    use_items({remote("R", 30, kWallStart - 7200)});
    init();
    ASSERT_TRUE(updates_reach(1));
    PrfItem off = remote("R", 30, kWallStart - 7200);
    off.option->allow_auto_update = false;
    use_items({off});
    refresh();
  }
  bool updates_reach(std::size_t count) {
    return holds_within(std::chrono::seconds(5), [&] { return updated_uids().size() >= count; });
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::optional<Timer> timer;
  std::mutex lock;
  std::vector<std::string> updates;
  std::vector<std::string> events;
  // Atomic, since update() reads the flags on runtime threads while the test thread writes them.
  std::atomic<bool> hold_updates{false};
  std::atomic<bool> fail_updates{false};
  std::atomic<bool> throw_updates{false};
  runtime::Notify release;
};

TEST_F(TimerTest, FirstFireComesAfterTheRestOfTheIntervalAndEachRunOneIntervalAfterTheLast) {
  // 600 s of the 1800 s interval have passed, which leaves the 1200 s named in the log.
  use_items({remote("R", 30, kWallStart - 600)});
  init();
  EXPECT_THAT(log_lines(), Contains("DEBUG [Timer] Added timer task: uid=R, interval=30min, first fire in 1200s"));
  EXPECT_THAT(log_lines(), Contains("INFO [Timer] Timer initialization completed"));
  clock->advance(1199);
  settle();
  EXPECT_THAT(updated_uids(), IsEmpty());
  clock->advance(1);
  ASSERT_TRUE(updates_reach(1));
  EXPECT_TRUE(holds_within(std::chrono::seconds(5), [&] {
    return recorded_events() ==
           std::vector<std::string>{R"(profile-update-started {"uid":"R"})", R"(profile-update-completed {"uid":"R"})"};
  }));
  expect_next_run_one_interval_later(1800);
}

TEST_F(TimerTest, FirstDelaysAtInitialisationAndAtRefresh) {
  struct Case {
    const char* uid;
    std::optional<std::uint64_t> updated;
    std::uint64_t at_init;
    std::uint64_t at_refresh;
  };
  // With an interval of 1800 s, an age of 7200 s is overdue and gives 0, 600 s leaves 1200, and no
  // update time gives the full interval. An update time of 0 is the one row where the two delays
  // differ: at once at init, a full interval at refresh.
  const Case cases[] = {
      {"late", kWallStart - 7200, 0, 0},
      {"never", std::nullopt, 1800, 1800},
      {"zero", 0, 0, 1800},
      {"recent", kWallStart - 600, 1200, 1200},
  };
  // The overdue items start at once; holding them keeps them from finishing and being planned
  // again while the log lines are checked.
  hold_updates = true;
  std::vector<PrfItem> items;
  for (const Case& c : cases) items.push_back(remote(c.uid, 30, c.updated));
  use_items(items);
  init();
  for (const Case& c : cases) {
    EXPECT_THAT(log_lines(), Contains(fmt::format("DEBUG [Timer] Added timer task: uid={}, interval=30min, "
                                                  "first fire in {}s",
                                                  c.uid, c.at_init)));
  }

  std::vector<PrfItem> added = items;
  // New uids are needed, because the first four already have tasks and a refresh would log no
  // addition for them.
  for (const Case& c : cases) added.push_back(remote(std::string(c.uid) + "2", 30, c.updated));
  use_items(added);
  refresh();
  for (const Case& c : cases) {
    EXPECT_THAT(log_lines(), Contains(fmt::format("DEBUG [Timer] Added timer task: uid={}2, interval=30min, "
                                                  "first fire in {}s",
                                                  c.uid, c.at_refresh)));
  }
}

TEST_F(TimerTest, ARefreshBeforeInitOnlyRecordsTheIntervals) {
  use_items({remote("R", 30, kWallStart - 7200)});
  refresh();
  // R was due 5400 s before the start, yet without init nothing is planned: the time is known and
  // no run happens even 3600 s later.
  EXPECT_EQ(next_update("R"), kWallStart - 7200 + 1800);
  EXPECT_THAT(timer_lines(), IsEmpty());
  clock->advance(3600);
  settle();
  EXPECT_THAT(updated_uids(), IsEmpty());
  init();
  ASSERT_TRUE(updates_reach(1));
}

TEST_F(TimerTest, ARefreshMovesADeadlineOnlyWhenTheIntervalChanged) {
  use_items({remote("R", 60, kWallStart - 600)});
  init();
  // The new update time moves what next_update reports to 3600 s from the start, but the pending
  // deadline stays, so no timer line is logged.
  use_items({remote("R", 60, kWallStart)});
  const std::size_t before = timer_lines().size();
  refresh();
  EXPECT_EQ(timer_lines().size(), before) << "same interval, new update time: nothing moves";
  EXPECT_EQ(next_update("R"), kWallStart + 3600);

  // Now the interval drops from 60 to 30 minutes; with an age of 600 s the run is due in 1800 -
  // 600 = 1200 s.
  use_items({remote("R", 30, kWallStart - 600)});
  refresh();
  EXPECT_THAT(log_lines(),
              Contains("DEBUG [Timer] Updated timer task interval: uid=R, interval=30min, next fire in 1200s"));
  clock->advance(1199);
  settle();
  EXPECT_THAT(updated_uids(), IsEmpty());
  clock->advance(1);
  ASSERT_TRUE(updates_reach(1));

  use_items({});
  refresh();
  EXPECT_THAT(log_lines(), Contains("DEBUG [Timer] Removed timer task for uid=R"));
}

TEST_F(TimerTest, ATaskLeavingThePlansWhileItRunsIsDroppedWhenItReportsBack) {
  switch_off_while_in_flight();
  EXPECT_THAT(log_lines(), Contains("DEBUG [Timer] Retiring timer task once its in-flight update reports back: uid=R"));
  // The plan goes away at once, even though the update is still waiting for its release.
  EXPECT_EQ(next_update("R"), std::nullopt);
  release.notify_one();
  EXPECT_TRUE(logged_within("DEBUG [Timer] Dropped retired timer task now that its update finished: uid=R"));
  // A year passes, far beyond the 30 minute interval, to show that no task was left.
  clock->advance(365LL * 24 * 3600);
  settle();
  EXPECT_EQ(updated_uids().size(), 1u);
}

TEST_F(TimerTest, ATaskPlannedAgainBeforeItsRunReportsBackIsQueuedAfterTheReport) {
  switch_off_while_in_flight();
  use_items({remote("R", 30, kWallStart - 7200)});
  refresh();
  // Cleared before the release, so the second update doesn't wait as the first did.
  hold_updates = false;
  release.notify_one();
  settle();
  // The clock hasn't moved since the first run, so one interval of 1800 s brings the second.
  clock->advance(1800);
  ASSERT_TRUE(updates_reach(2));
}

TEST_F(TimerTest, NextUpdateTimeComesFromTheIntervalAndTheLastUpdate) {
  PrfItem manual_only = remote("M", 60, kWallStart);
  manual_only.option->allow_auto_update = false;
  // R is due 3500 s after the start; N has never been updated and M takes no automatic updates, so
  // neither has a time to report.
  use_items({remote("R", 60, kWallStart - 100), remote("N", 60, std::nullopt), manual_only});
  init();
  EXPECT_EQ(next_update("R"), kWallStart - 100 + 3600);
  EXPECT_EQ(next_update("N"), std::nullopt);
  EXPECT_EQ(next_update("M"), std::nullopt);
  EXPECT_EQ(next_update("missing"), std::nullopt);
}

TEST_F(TimerTest, AFailedUpdateIsLoggedAndTheNextRunComesOneIntervalLater) {
  fail_updates = true;
  use_items({remote("R", 30, kWallStart - 7200)});
  init();
  ASSERT_TRUE(updates_reach(1));
  EXPECT_TRUE(logged_within("ERROR [[Timer]] Failed to update profile uid R: boom"));
  // A failed update still sends its completed event after the started one.
  EXPECT_TRUE(holds_within(std::chrono::seconds(5), [&] {
    return recorded_events().size() == 2 && recorded_events()[1] == R"(profile-update-completed {"uid":"R"})";
  }));
  expect_next_run_one_interval_later(1800);
}

TEST_F(TimerTest, AThrowingUpdateIsAPanicAndOneCutShortByTheRuntimeEndingIsNot) {
  const std::string panicked = "ERROR [Timer] Profile update worker panicked";
  auto panics = [&] {
    const auto lines = log_lines();
    return std::count(lines.begin(), lines.end(), panicked);
  };
  throw_updates = true;
  use_items({remote("R", 30, kWallStart - 7200)});
  init();
  EXPECT_TRUE(logged_within(panicked));
  throw_updates = false;
  hold_updates = true;
  expect_next_run_one_interval_later(1800);
  // Ends the runtime with the second update suspended; the panic count must stay at the one real
  // throw.
  rt.reset();
  EXPECT_EQ(panics(), 1);
  // TearDown still runs a coroutine, so a runtime has to exist again.
  rt.emplace(runtime::testing::make_runtime(2));
}

TEST_F(TimerTest, ADeadlineTooFarForTheClockIsClampedAndTheSchedulerGoesOn) {
  // One minute more than fits: times 60 it is 18446744073709551660, 45 above the largest 64-bit
  // value, so the logged delay stops at that maximum instead of wrapping round to 44.
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() / 60 + 1;
  use_items({remote("far", huge, std::nullopt), remote("R", 30, kWallStart - 600)});
  init();
  EXPECT_THAT(log_lines(), Contains(fmt::format("DEBUG [Timer] Added timer task: uid=far, interval={}min, first "
                                                "fire in 18446744073709551615s",
                                                huge)));
  EXPECT_EQ(next_update("far"), std::nullopt);
  clock->advance(1200);
  ASSERT_TRUE(updates_reach(1));
  // 1200 s pass and just R runs, so the far task neither fires early nor blocks the other.
  EXPECT_THAT(updated_uids(), ElementsAre("R"));
  refresh();
}

TEST_F(TimerTest, ASecondInitOnlyAnswers) {
  use_items({remote("R", 30, kWallStart - 600)});
  init();
  const std::size_t before = timer_lines().size();
  // This call may log nothing, neither an added task nor another completion.
  init();
  EXPECT_EQ(timer_lines().size(), before);
}

}  // namespace
}  // namespace timer
