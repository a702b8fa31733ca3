#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/validate/tests/core_test_support.hpp"
#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"

namespace manager {
namespace {

using namespace std::chrono_literals;
using validate::ValidationSkipReason;

// The gate in front of a real update: the template's listeners off so the
// stand-in core binds no fixed port, a check core that accepts after
// `check_delay`, and the stand-in core taking the reload.
class UpdateGateTest : public validate_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    run(&manager_testing::turn_template_listeners_off);
    lifecycle = std::make_shared<manager_testing::StandInLifecycle>(home / "tarnwell.yaml", "");
    write_file(root / "first.yaml", "mode: direct\n");
    lifecycle->start(root / "first.yaml");
    CoreManager::global().set_lifecycle(lifecycle);
    CoreManager::global().set_mihomo(lifecycle->client());
  }
  void TearDown() override {
    run([]() -> runtime::Task<void> { (co_await Config::clash()).discard(); });
    CoreManager::global().set_lifecycle(nullptr);
    CoreManager::global().set_mihomo(nullptr);
    lifecycle.reset();
    CoreTest::TearDown();
  }

  // The delay is pasted into a shell command and counts in seconds, so "0.4" holds the check for
  // 400 ms. The check accepts because sleep ends with status 0.
  void use_accepting_check(const char* delay) { use_script_core(std::string("sleep ") + delay); }
  Result<ConfigUpdate> update(bool force) {
    return run([force]() -> runtime::Task<Result<ConfigUpdate>> {
      co_return co_await CoreManager::global().update_config_with_force(force);
    });
  }
  static std::string json(const ValidationOutcome& outcome) { return *outcome.to_json_string(); }

  std::shared_ptr<manager_testing::StandInLifecycle> lifecycle;
};

TEST_F(UpdateGateTest, RealUpdateTellsHowTheCoreTookIt) {
  use_accepting_check("0");
  auto done = update(true);
  QN_ASSERT_OK(done) << done.error().chain();
  // The outcome holds the verdict of the check, while `applied` holds the way the core took the
  // file; a valid update has both.
  EXPECT_EQ(json(done->outcome), R"({"status":"valid"})");
  EXPECT_EQ(done->applied, ApplyWay::Reloaded);
  EXPECT_EQ(outcome_word(*done->applied), "reloaded");
  EXPECT_TRUE(std::filesystem::exists(home / "tarnwell.yaml"));
}

TEST_F(UpdateGateTest, UnforcedUpdateRightAfterAnotherIsDebounced) {
  use_accepting_check("0");
  // The first run passes the check; the second skips it and so ends quickly.
  ASSERT_TRUE(update(true)->outcome.is_valid());
  ASSERT_TRUE(update(true)->outcome.is_valid());
  // The gate stamps the time before it regenerates, so the duration of the second update already
  // counts against the window. That is why that update has to be a quick one.
  auto previous = *CoreManager::global().last_config_update();
  // Starting 100 ms after the stamp puts the unforced update well inside the 300 ms window and
  // leaves about 200 ms for a slow machine.
  run([previous]() -> runtime::Task<void> { co_await runtime::sleep_until(previous + 100ms); });
  auto skipped = update(false);
  QN_ASSERT_OK(skipped);
  EXPECT_EQ(json(skipped->outcome), R"({"status":"skipped","reason":"debounced"})");
  // The gate refused before the core was asked, so there is no way of applying to report.
  EXPECT_FALSE(skipped->applied.has_value());
  // A forced update is never debounced.
  EXPECT_TRUE(update(true)->outcome.is_valid());
}

TEST_F(UpdateGateTest, TwoUpdatesAtOnceGiveOneBusy) {
  // The check has to last long enough for the second update to meet the flag that the first one
  // still holds.
  use_accepting_check("0.4");
  auto outcomes = run([]() -> runtime::Task<std::vector<Result<ConfigUpdate>>> {
    // Both tasks are spawned before either is joined. Joined one after the other, they would not
    // overlap and both would be valid.
    auto first = runtime::spawn_owned(CoreManager::global().update_config());
    auto second = runtime::spawn_owned(CoreManager::global().update_config());
    auto a = co_await first.join();
    auto b = co_await second.join();
    co_return std::vector<Result<ConfigUpdate>>{std::move(*a), std::move(*b)};
  });
  std::vector<std::string> seen;
  for (auto& outcome : outcomes) {
    QN_ASSERT_OK(outcome) << outcome.error().chain();
    seen.push_back(json(outcome->outcome));
  }
  // Which of the two takes the flag first is not fixed, so the order of the outcomes is left open.
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre(R"({"status":"busy"})", R"({"status":"valid"})"));
  // Taking the flag succeeds only if the winner's guard has cleared it. The test then has to give
  // it back, because later tests use the same manager.
  EXPECT_TRUE(CoreManager::global().try_begin_update());
  CoreManager::global().finish_update();
}

TEST_F(UpdateGateTest, DebounceWindowIsThreeHundredMilliseconds) {
  CoreManager& manager = CoreManager::global();
  auto now = runtime::Clock::now();
  // The elapsed time is 250 ms plus whatever has passed since `now` was read, so the call has just
  // under 50 ms to stay inside the window.
  manager.set_last_config_update(now - 250ms);
  EXPECT_FALSE(manager.debounce_config_update());
  // A refused call leaves the stamp alone; otherwise a steady run of calls would push the end of
  // the window ahead of itself.
  EXPECT_EQ(manager.last_config_update(), now - 250ms);
  // Exactly 300 ms is already outside, since the window compares with "less than"; the passing
  // call then stamps the current time.
  manager.set_last_config_update(now - 300ms);
  EXPECT_TRUE(manager.debounce_config_update());
  EXPECT_GE(*manager.last_config_update(), now);
  // A last update in the future counts as zero time elapsed and is therefore refused.
  manager.set_last_config_update(now + 1s);
  EXPECT_FALSE(manager.debounce_config_update());
}

TEST_F(UpdateGateTest, RefusalsWhileExitingOrBusy) {
  CoreManager& manager = CoreManager::global();
  // Ten seconds back is far outside the debounce window, and the value doubles as a marker: none
  // of the refusals below may change it.
  auto last = runtime::Clock::now() - 10s;
  manager.set_last_config_update(last);
  handle::Handle::global().set_exiting(true);
  auto exiting = update(true);
  // The exiting flag is process-wide and is tested before the update flag, so it has to be off
  // again before the busy cases can show.
  handle::Handle::global().set_exiting(false);
  EXPECT_EQ(exiting->outcome, ValidationOutcome::skipped(ValidationSkipReason::Exiting));
  EXPECT_EQ(manager.last_config_update(), last);

  // The guard inside `held` lives to the end of the test, so the calls below all meet a taken
  // flag; its destructor frees it.
  auto held = manager.begin_update();
  QN_ASSERT_OK(held);
  auto second = manager.begin_update();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "configuration update is already running");
  EXPECT_EQ(update(true)->outcome, ValidationOutcome::busy());
  // This variant has no outcome to return, so a busy gate comes back as an error that carries the
  // outcome's text.
  auto expect_valid =
      run([]() -> runtime::Task<Status> { co_return co_await CoreManager::global().update_config_expect_valid(); });
  ASSERT_FALSE(expect_valid.ok());
  EXPECT_EQ(expect_valid.error().message(), "Configuration validation is already running");
  EXPECT_EQ(manager.last_config_update(), last);
}

TEST_F(UpdateGateTest, FailedRegenerationIsInvalidAndKeepsTheRuntime) {
  use_accepting_check("0");
  ASSERT_TRUE(update(true)->outcome.is_valid());
  // The first update leaves a committed runtime to compare with. After the failure both the
  // committed and the latest view must equal it, which shows that no draft was left behind.
  auto before =
      run([]() -> runtime::Task<Draft<IRuntime>::Snapshot> { co_return (co_await Config::runtime()).committed(); });
  // These profiles name a current uid that has no entry, so generation fails before there is a
  // configuration to check.
  auto broken = std::make_shared<IProfiles>();
  broken->current = TriStr(std::string_view("missing-uid"));
  auto done = run([broken]() -> runtime::Task<Result<ConfigUpdate>> {
    co_return co_await CoreManager::global().regenerate_and_apply(broken);
  });
  // The failure arrives as an invalid outcome inside an ok result, not as an error.
  QN_ASSERT_OK(done) << done.error().chain();
  ASSERT_NE(done->outcome.invalid_value(), nullptr);
  EXPECT_THAT(done->outcome.invalid_value()->message, ::testing::HasSubstr("missing-uid"));
  auto after = run([]() -> runtime::Task<Draft<IRuntime>> { co_return co_await Config::runtime(); });
  EXPECT_EQ(after.committed(), before);
  EXPECT_EQ(after.latest(), before);
}

TEST_F(UpdateGateTest, ProfilesChangeIsSavedOnlyWhenTheCoreTakesIt) {
  auto current = run([]() -> runtime::Task<ProfilesSnapshot> { co_return (co_await Config::profiles()).latest(); });
  // A copy with equal content is enough here: the test is about when the file is saved, not about
  // what changes in it.
  auto next = std::make_shared<IProfiles>(*current);

  use_script_core("echo 'rejected by the core'; exit 1");
  auto refused = run([&]() -> runtime::Task<Result<ProfilesChange>> {
    co_return co_await CoreManager::global().update_config_forced_with_profiles(next, current);
  });
  QN_ASSERT_OK(refused) << refused.error().chain();
  ASSERT_FALSE(refused->committed());
  // The refusal text is the script's output as it stands, including the line end that echo adds.
  EXPECT_EQ(refused->not_applied->text(), "rejected by the core\n");
  EXPECT_FALSE(std::filesystem::exists(home / "profiles.yaml"));

  use_accepting_check("0");
  auto taken = run([&]() -> runtime::Task<Result<ProfilesChange>> {
    co_return co_await CoreManager::global().update_config_forced_with_profiles(next, current);
  });
  QN_ASSERT_OK(taken) << taken.error().chain();
  EXPECT_TRUE(taken->committed());
  EXPECT_TRUE(std::filesystem::exists(home / "profiles.yaml"));
}

TEST_F(UpdateGateTest, FailedProfilesSaveAppliesThePreviousProfilesAgain) {
  handle::testing::EventRecorder events;
  use_accepting_check("0");
  auto current = run([]() -> runtime::Task<ProfilesSnapshot> { co_return (co_await Config::profiles()).latest(); });
  // A directory with an entry in it stands where the file belongs, so the save fails after the
  // core has already accepted the change.
  std::filesystem::create_directories(home / "profiles.yaml" / "blocked");
  // Requests are counted from here, so those made earlier do not disturb the sum.
  std::size_t reloads_before = lifecycle->requests().size();
  auto failed = run([&]() -> runtime::Task<Result<ProfilesChange>> {
    co_return co_await CoreManager::global().update_config_forced_with_profiles(current, current);
  });
  ASSERT_FALSE(failed.ok());
  // The change and then the previous profiles each reached the core.
  EXPECT_EQ(lifecycle->requests().size(), reloads_before + 2);
  // The refresh is emitted by a separate task after a gathering delay, so the test has to wait for
  // it.
  EXPECT_THAT(events.wait_for(1), ::testing::Contains("kestrin://refresh-clash-config"));
  EXPECT_TRUE(CoreManager::global().try_begin_update());
  CoreManager::global().finish_update();
}

// A core restarted inside a profiles change starts without waiting for the
// saved selections; one restarted by an ordinary update waits as every start.
TEST_F(UpdateGateTest, ARestartInsideAProfilesChangeDoesNotWaitForTheSelections) {
  constexpr const char* kReloadFails =
      R"([{"method":"PUT","path":"/configs","status":400,"body":"{\"message\":\"boom\"}","times":1}])";
  const std::string requested = "[Config] starting activating selected nodes";
  // The log grows over both cases, so each case compares the count before and after its own
  // update.
  auto requests = [&] {
    auto lines = log_lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(requested) != std::string::npos; });
  };
  use_accepting_check("0");
  auto current = run([]() -> runtime::Task<ProfilesSnapshot> { co_return (co_await Config::profiles()).latest(); });
  struct Case {
    const char* name;
    bool profiles_change;
    long restore_requests;
  };
  for (const Case& c : {Case{"profiles change", true, 0}, Case{"ordinary update", false, 1}}) {
    lifecycle = std::make_shared<manager_testing::StandInLifecycle>(home / "tarnwell.yaml", kReloadFails);
    lifecycle->start(root / "first.yaml");
    CoreManager::global().set_lifecycle(lifecycle);
    CoreManager::global().set_mihomo(lifecycle->client());
    auto before = requests();
    if (c.profiles_change) {
      auto changed = run([&]() -> runtime::Task<Result<ProfilesChange>> {
        co_return co_await CoreManager::global().update_config_forced_with_profiles(current, current);
      });
      QN_ASSERT_OK(changed) << changed.error().chain();
      EXPECT_TRUE(changed->committed()) << c.name;
    } else {
      auto updated = update(true);
      QN_ASSERT_OK(updated) << updated.error().chain();
      EXPECT_TRUE(updated->outcome.is_valid()) << c.name;
    }
    EXPECT_EQ(lifecycle->restarts(), 1) << c.name;
    EXPECT_EQ(requests() - before, c.restore_requests) << c.name;
  }
}

}  // namespace
}  // namespace manager
