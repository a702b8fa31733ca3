/*
 * Checks the holder of all configuration layers: shared first loading, tolerance of broken files,
 * the update lock, turning tun off, and the save at exit. Apart from the test of concurrent
 * callers, the tests that need layers load a separate Config from files in the fixture's home
 * directory. They then compare three things that can differ after a failure: the committed value
 * in memory, the file on disk and the log. Write failures are provoked by directories standing
 * where files belong, or by a lowered descriptor limit.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <regex>

#include "config/config.hpp"
#include "config/profile_operation_lock.hpp"
#include "config/tests/config_test_support.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/join_all.hpp"
#include "runtime/time.hpp"

namespace {

using config_testing::ConfigTest;

using handle::testing::EventRecorder;

// Config::load gives the test an object of its own, so drafts and commits made on it do not reach
// the holder shared by the process.
class ConfigHolderTest : public ConfigTest {
 protected:
  Config load() {
    return run([]() -> runtime::Task<Config> { co_return co_await Config::load(); });
  }
  // Counts matching lines, not occurrences: a line that holds the text twice still adds one.
  std::size_t lines_containing(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : log_lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

// The one test of this binary that creates the process-wide holder.
TEST_F(ConfigHolderTest, ConcurrentFirstCallersShareOneLoad) {
  // The static flag outlives the fixture, so a repeated run in the same process skips the test
  // instead of comparing against a holder that was filled from an earlier home directory.
  static bool ran = false;
  if (std::exchange(ran, true)) GTEST_SKIP() << "the holder is created once per process";
  write_file(home / "kestrin.yaml", "language: de\n");
  auto seen = run([]() -> runtime::Task<std::vector<const void*>> {
    std::vector<runtime::Task<const void*>> callers;
    for (int i = 0; i < 8; ++i) {
      // The index is passed as an argument because a coroutine keeps its parameters in its own
      // frame. A captured index would live in the lambda object, which is destroyed at the end of
      // this statement, possibly before the task runs.
      callers.push_back([](int n) -> runtime::Task<const void*> {
        if (n % 2 == 0) co_return (co_await Config::kestrin()).committed().get();
        co_return (co_await Config::profiles()).committed().get();
      }(i));
    }
    auto results = co_await runtime::join_all(std::move(callers));
    std::vector<const void*> out;
    // A failed caller becomes a null pointer, which the comparisons below turn into a test
    // failure.
    for (auto& r : results) out.push_back(r.ok() ? *r : nullptr);
    co_return out;
  });
  // Even callers asked for the settings and odd ones for the profiles, so seen[6] must equal
  // seen[0] and seen[7] must equal seen[1]. Equal addresses mean that the callers got the same
  // committed object, not equal copies.
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]) << i;
  EXPECT_NE(seen[0], nullptr);
  EXPECT_NE(seen[0], seen[1]);
  // Each file was read once: one line for the missing config.yaml, none for
  // the settings, which were read as written.
  EXPECT_EQ(lines_containing("failed to load clash config"), 1u);
  EXPECT_EQ(lines_containing("failed to read kestrin config"), 0u);
  auto language =
      run([]() -> runtime::Task<std::optional<TriStr>> { co_return (co_await Config::kestrin()).latest()->language; });
  EXPECT_EQ(language, std::optional<TriStr>("de"));
}

// The two broken files fail in different ways, one by syntax and one by having a sequence at its
// root. Either way the layer falls back to its template and the cause is logged once.
TEST_F(ConfigHolderTest, LoadingNeverFails) {
  write_file(home / "config.yaml", "not: [yaml\n");
  write_file(home / "kestrin.yaml", "- a sequence\n");
  const Config config = load();
  EXPECT_EQ(*config.clash_layer().committed(), IClashTemp::default_template());
  EXPECT_EQ(*config.kestrin_layer().committed(), IKestrin::default_template());
  EXPECT_FALSE(config.profiles_layer().committed()->current);
  EXPECT_EQ(*config.runtime_layer().committed(), IRuntime{});
  EXPECT_EQ(lines_containing("ERROR [Config] failed to load clash config, using template: "), 1u);
  EXPECT_EQ(lines_containing("ERROR [Config] failed to read kestrin config: failed to parse YAML file"), 1u);
  // Falling back to the template must not overwrite the text that the user may still want to mend.
  EXPECT_EQ(read_file(home / "config.yaml"), "not: [yaml\n");
}

// Loading repairs the list and writes it back without a separate save. The bad home is dropped
// while its item stays, the remote item gains an option block with automatic updates on, and the
// item without a uid is given one of 12 characters.
TEST_F(ConfigHolderTest, AProfileHomeThatIsNoAddressIsDroppedAndTheFileRewritten) {
  write_file(
      home / "profiles.yaml",
      "current: r1\nitems:\n- uid: r1\n  type: remote\n  home: not a url\n- type: local\n  home: https://example.org/\n");
  const Config config = load();
  const auto& items = *config.profiles_layer().committed()->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].home);
  ASSERT_TRUE(items[0].option);
  EXPECT_EQ(items[0].option->allow_auto_update, true);
  ASSERT_TRUE(items[1].uid);
  EXPECT_EQ(items[1].uid->size(), 12u);
  EXPECT_EQ(items[1].uid->view().front(), 'd');
  const std::string text = read_file(home / "profiles.yaml");
  EXPECT_EQ(text.rfind("# Profiles Config for Tarnwell\n\n", 0), 0u) << text;
  EXPECT_EQ(text.find("not a url"), std::string::npos) << text;
}

// The two ways to take the lock differ under contention: try_update_lock returns an error at once,
// while update_lock suspends until the holder lets go.
TEST_F(ConfigHolderTest, TryUpdateLockRefusesWhileTheLockIsHeld) {
  run([]() -> runtime::Task<void> {
    runtime::MutexGuard held = co_await Config::update_lock();
    Result<runtime::MutexGuard> refused = Config::try_update_lock();
    EXPECT_FALSE(refused.ok());
    if (!refused.ok()) {
      EXPECT_EQ(refused.error().message(), "configuration update is already running");
    }

    std::atomic<bool> acquired{false};
    auto waiter = runtime::spawn_owned([&]() -> runtime::Task<void> {
      runtime::MutexGuard guard = co_await Config::update_lock();
      acquired = true;
    });
    // Gives the waiter time to reach the lock. Without the pause, the flag could be false merely
    // because the task had not started.
    co_await runtime::sleep(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    // The release has to come before the join, because the waiter cannot finish while this
    // coroutine holds the lock.
    held.unlock();
    co_await waiter.join();
    EXPECT_TRUE(acquired.load());
    QN_EXPECT_OK(Config::try_update_lock());
  });
}

TEST_F(ConfigHolderTest, DisablingTunWritesTheSettingsAndAsksForARefresh) {
  write_file(home / "kestrin.yaml", "enable_tun_mode: true\nlanguage: de\n");
  const Config config = load();
  // The recorder exists before the call, so the refresh event cannot be sent before anything is
  // listening.
  EventRecorder events;
  Status done = run([&]() -> runtime::Task<Status> { co_return co_await config.disable_tun(); });
  QN_ASSERT_OK(done);
  EXPECT_EQ(config.kestrin_layer().committed()->enable_tun_mode, false);
  // The leading newline ties the match to the start of a line, so a longer key with the same
  // ending would not satisfy it.
  EXPECT_NE(read_file(home / "kestrin.yaml").find("\nenable_tun_mode: false\n"), std::string::npos);
  EXPECT_EQ(events.wait_for(1, std::chrono::seconds(5)), std::vector<std::string>{"kestrin://refresh-kestrin-config"});
}

// A failed write is returned to the caller, but memory keeps tun off instead of rolling back to
// the old value. No refresh event is sent in this case.
TEST_F(ConfigHolderTest, DisablingTunReportsAFailedWriteAndStillHoldsTunOff) {
  write_file(home / "kestrin.yaml", "enable_tun_mode: true\n");
  const Config config = load();
  std::filesystem::remove(home / "kestrin.yaml");
  // A directory with something in it cannot be replaced by a file, so the write fails whatever
  // rights the test runs with.
  std::filesystem::create_directories(home / "kestrin.yaml" / "in-the-way");
  EventRecorder events;
  Status done = run([&]() -> runtime::Task<Status> { co_return co_await config.disable_tun(); });
  EXPECT_FALSE(done.ok());
  EXPECT_EQ(config.kestrin_layer().committed()->enable_tun_mode, false);
  // Proving that nothing arrives needs a wait, and its full 100 milliseconds pass when the test
  // succeeds.
  EXPECT_TRUE(events.wait_for(1, std::chrono::milliseconds(100)).empty());
}

// The drafts are left uncommitted on purpose: save_all has to commit them before writing, or the
// files would hold the old values. The blocked profiles.yaml must cost one error line and leave
// the other two files written.
TEST_F(ConfigHolderTest, ExitSaveAppliesDraftsAndWritesTheOtherFilesWhenOneFails) {
  const Config config = load();
  config.clash_layer().edit_draft([](IClashTemp& c) { c.mapping.insert("mode", "global"); });
  config.kestrin_layer().edit_draft([](IKestrin& k) { k.language = TriStr("ru"); });
  std::filesystem::create_directories(home / "profiles.yaml" / "in-the-way");

  run([&]() -> runtime::Task<void> { co_await config.save_all(); });

  EXPECT_EQ(config.clash_layer().committed()->mapping.find("mode")->as_str(), "global");
  EXPECT_NE(read_file(home / "config.yaml").find("\nmode: global\n"), std::string::npos);
  EXPECT_NE(read_file(home / "kestrin.yaml").find("\nlanguage: ru\n"), std::string::npos);
  EXPECT_EQ(read_file(home / "kestrin.yaml").rfind("# Tarnwell Config\n\n", 0), 0u);
  EXPECT_EQ(lines_containing("ERROR [[Config]] "), 1u);
  EXPECT_EQ(lines_containing("DEBUG [Config] save all draft data"), 1u);
  EXPECT_EQ(lines_containing("INFO [Config] save all draft data finished"), 1u);
}

// The result is true only when every file was saved. Two files are blocked in the second round,
// and each must log its own cause, which shows that the first failure does not end the saving.
TEST_F(ConfigHolderTest, TheExitSaveTellsWhetherEveryFileWasSavedAndLogsEachCause) {
  const Config config = load();
  EXPECT_TRUE(run([&]() -> runtime::Task<bool> { co_return co_await config.save_all(); }));
  EXPECT_EQ(lines_containing("ERROR [[Config]] "), 0u);

  for (const char* name : {"config.yaml", "profiles.yaml"}) {
    // The first save created these as regular files, so they must go before directories can take
    // their names.
    std::filesystem::remove(home / name);
    std::filesystem::create_directories(home / name / "in-the-way");
  }
  EXPECT_FALSE(run([&]() -> runtime::Task<bool> { co_return co_await config.save_all(); }));
  for (const char* name : {"config.yaml", "profiles.yaml"}) {
    const std::string path = (home / name).string();
    EXPECT_EQ(
        lines_containing("ERROR [[Config]] failed to replace file \"" + path + "\": Is a directory (os error 21)"), 1u)
        << name;
  }
}

// A process out of descriptors, as a flood of idle connections leaves it.
// Windows has no limit on a process's handles to lower.
#ifndef _WIN32
TEST_F(ConfigHolderTest, AnExitSaveOutOfDescriptorsNamesTheCause) {
  const Config config = load();
  // A first save readies everything the save path sets up once, so that
  // nothing but the files themselves needs a descriptor the second time.
  ASSERT_TRUE(run([&]() -> runtime::Task<bool> { co_return co_await config.save_all(); }));
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
  rlimit none_left = previous;
  // The limit bounds the numbers given to new descriptors, not those already open. With 3, only 0,
  // 1 and 2 are allowed, which the standard streams normally occupy, so the next open fails with
  // error 24.
  none_left.rlim_cur = 3;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
  // The result is kept in a variable so that the old limit is back before the checks below, which
  // read the log and may need descriptors themselves.
  const bool saved = run([&]() -> runtime::Task<bool> { co_return co_await config.save_all(); });
  ::setrlimit(RLIMIT_NOFILE, &previous);
  EXPECT_FALSE(saved);
  for (const char* name : {"config", "kestrin", "profiles"}) {
    const std::string dir = home.string();
    // The temporary name drops the .yaml ending: config.yaml is written through config.tmp-, a
    // number and 21 further characters. The line must name both paths and the system's cause.
    std::regex failed("ERROR \\[\\[Config\\]\\] failed to create temporary file \"" + dir + "/" + name +
                      "\\.tmp-[0-9]+-[_\\-0-9a-zA-Z]{21}\" for \"" + dir + "/" + name +
                      "\\.yaml\": Too many open files \\(os error 24\\)");
    std::vector<std::string> lines = log_lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, failed); }), 1)
        << name;
  }
}
#endif

// The settings and clash files do not depend on the profile operation lock, so they appear while
// it is held. Only profiles.yaml has to wait for the release.
TEST_F(ConfigHolderTest, ExitSaveOfTheProfilesWaitsForTheProfileOperationLock) {
  const Config config = load();
  run([&]() -> runtime::Task<void> {
    runtime::MutexGuard operation = co_await profiles::operation_lock().lock();
    auto saving = runtime::spawn_owned([&]() -> runtime::Task<void> { co_await config.save_all(); });
    auto both_written = [&] {
      return std::filesystem::exists(home / "kestrin.yaml") && std::filesystem::exists(home / "config.yaml");
    };
    // Polls for up to 200 rounds of 5 milliseconds, about a second, and stops as soon as both
    // files exist.
    for (int i = 0; i < 200 && !both_written(); ++i) {
      co_await runtime::sleep(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(std::filesystem::exists(home / "config.yaml"));
    EXPECT_TRUE(std::filesystem::exists(home / "kestrin.yaml"));
    EXPECT_FALSE(std::filesystem::exists(home / "profiles.yaml"));
    // Joining before this release would never return, since the save is still waiting for the
    // lock.
    operation.unlock();
    co_await saving.join();
  });
  EXPECT_EQ(read_file(home / "profiles.yaml").rfind("# Profiles Config for Tarnwell\n", 0), 0u);
}

}  // namespace
