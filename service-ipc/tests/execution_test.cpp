#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "logging/testing/app_log.hpp"
#include "platform/coordination_file.hpp"
#include "platform/linux/service_table.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "service-ipc/core_execution.hpp"
#include "service-ipc/endpoints.hpp"
#include "service-ipc/handoff.hpp"
#include "service-ipc/testing/service_fixture.hpp"

extern char** environ;

namespace tarnwell_service_ipc::execution {
namespace {

using namespace std::chrono_literals;
using service_testing::ServiceTest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace scm = platform::service_manager;

// The same text is expected whether the rival is this process, another process, a legacy file lock
// or a core run by the service.
constexpr std::string_view kBusy = "another Service or Sidecar owns core execution";

class ExecutionTest : public ServiceTest {
 protected:
  fs::path lock_file() const { return platform_root / "Windows" / "Temp" / "tarnwell-service.core-execution.lock"; }

  // Starts the lock holder and waits for its first line.
  std::string start_holder() {
    // The holder writes to this pipe as its standard output, so its first line tells the test that
    // it has got past its start.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(LOCK_HOLDER), nullptr};
    EXPECT_EQ(::posix_spawn(&holder, LOCK_HOLDER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's copy of the write end is closed by now, so a holder that dies early ends the
    // read loop with a short line instead of blocking it.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    return line;
  }

  // Only writes a table entry and starts no process. A failed ASSERT leaves this helper but not
  // the calling test.
  void register_service(std::string_view name, scm::State state, std::uint32_t pid) {
    scm::ServiceInfo info;
    info.state = state;
    info.pid = pid;
    info.start_name = "LocalSystem";
    ASSERT_TRUE(platform::linux_impl::set_service_entry(name, info).ok());
  }

  // The hook file is empty; its name alone says which behaviour is wanted.
  void set_hook(const std::string& name) {
    fs::create_directories(platform_root / "hooks");
    std::ofstream(platform_root / "hooks" / name) << "";
  }

  Status handoff() {
    return run([]() -> runtime::Task<Status> { co_return co_await check_sidecar_handoff(); });
  }

  // A program named like a core, running in this platform root.
  std::uint32_t start_stray_core(const std::string& name) {
    // Copying sleep gives the process the wanted name, and the 30 second argument bounds its life
    // should the test never kill it.
    const fs::path program = root / name;
    fs::copy_file("/bin/sleep", program);
    return service_testing::spawn(program, {"30"});
  }

  // Both processes go before the base class tears down the root they were started for.
  void TearDown() override {
    service_testing::kill_and_reap(static_cast<std::uint32_t>(holder));
    service_testing::kill_and_reap(stray);
    ServiceTest::TearDown();
  }

  // Zero means not started or already reaped. Tests reset these after reaping, so TearDown does
  // not signal a PID the system may have reused.
  pid_t holder = 0;
  std::uint32_t stray = 0;
};

TEST_F(ExecutionTest, SecondAcquisitionInTheSameProcessIsRefusedUntilTheGuardGoes) {
  {
    // The result owns the guard, so the inner scope keeps the claim alive during the second
    // attempt and drops it before the last one.
    auto first = acquire_core_execution();
    ASSERT_TRUE(first.ok()) << first.error().chain();
    EXPECT_TRUE(first->legacy_lock_held());
    auto second = acquire_core_execution();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().chain(), kBusy);
  }
  EXPECT_TRUE(acquire_core_execution().ok());
}

TEST_F(ExecutionTest, AnotherProcessHoldsTheLockUntilItIsKilled) {
  // Waiting for "held" rules out a race in which the test takes the lock before the holder does.
  ASSERT_EQ(start_holder(), "held");
  auto refused = acquire_core_execution();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), kBusy);
  // The holder is killed rather than asked to let go, so the claim must not depend on an orderly
  // exit.
  service_testing::kill_and_reap(static_cast<std::uint32_t>(holder));
  holder = 0;
  auto taken = acquire_core_execution();
  EXPECT_TRUE(taken.ok()) << taken.error().chain();
}

TEST_F(ExecutionTest, LegacyLockHeldByAnotherFileHandleMakesTheMutexGoBack) {
  ASSERT_TRUE(platform::windows_directory().ok());
  {
    auto legacy = platform::CoordinationFile::open_always(lock_file());
    ASSERT_TRUE(legacy.ok());
    ASSERT_TRUE(legacy->try_lock_exclusive().ok());
    auto refused = acquire_core_execution();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().chain(), kBusy);
  }
  // Works only if the refused attempt returned the mutex it had taken before it met the locked
  // file; a leaked mutex would give kBusy here.
  EXPECT_TRUE(acquire_core_execution().ok());
}

TEST_F(ExecutionTest, LinkOrFolderAtTheLegacyPathIsRefused) {
  fs::create_directories(lock_file().parent_path());
  for (bool link : {true, false}) {
    if (link) {
      // The target is never created, so the link dangles; it must be refused for being a link and
      // not followed to create a file elsewhere.
      fs::create_symlink(root / "elsewhere", lock_file());
    } else {
      fs::create_directory(lock_file());
    }
    auto refused = acquire_core_execution();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().chain(), "coordination entry is not a regular file");
    // Removes the link itself or the empty folder, so that the next acquisition can create a
    // regular file at this path.
    fs::remove(lock_file());
    {
      auto taken = acquire_core_execution();
      EXPECT_TRUE(taken.ok()) << "the mutex was given back: " << taken.error().chain();
    }
    // The acquisition leaves its lock file behind, and the next round needs the path free to
    // create a folder there.
    fs::remove(lock_file());
  }
}

TEST_F(ExecutionTest, UncreatableLegacyFileFallsBackToTheRegisteredServiceCheck) {
  set_hook("deny-coordination-create");
  {
    auto taken = acquire_core_execution();
    ASSERT_TRUE(taken.ok()) << taken.error().chain();
    // The guard is granted on the mutex alone, and it reports that the legacy file is not locked.
    EXPECT_FALSE(taken->legacy_lock_held());
  }
  // Being registered is enough for a refusal: the entry is Stopped and has no PID.
  register_service("tarnwell_service_dev", scm::State::Stopped, 0);
  auto refused = acquire_core_execution();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            "legacy core execution lock is unavailable while service tarnwell_service_dev is registered; start or "
            "upgrade the service before Sidecar fallback");
}

TEST_F(ExecutionTest, StrayCoreOfThisRootIsRefusedWhateverItsLetterCase) {
  stray = start_stray_core("Kestrin-Mihomo-Alpha");
  // Gives the spawned child time to become the copied program, so that the process listing shows
  // its name.
  std::this_thread::sleep_for(100ms);
  auto refused = acquire_core_execution();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            fmt::format("process Kestrin-Mihomo-Alpha.exe (PID {}) is still running; refusing a second core", stray));
  service_testing::kill_and_reap(stray);
  stray = 0;
  EXPECT_TRUE(inspect_core_processes().ok());
}

TEST_F(ExecutionTest, ReleaseOnExitFollowsTheProcessTheSignalAndTheTask) {
  // The child sleeps far longer than a test block takes, so the claim cannot come free through a
  // natural exit.
  auto spawn_sleep = [this]() {
    platform::ProcessCommand command;
    command.program = "/bin/sleep";
    command.args = {"30"};
    command.capture_output = false;
    return run([command]() -> runtime::Task<platform::ChildProcess> {
      auto spawned = platform::spawn_process(co_await boost::asio::this_coro::executor, command);
      co_return spawned->process;
    });
  };
  // Polls for about two seconds (100 tries, 20 ms apart), since the release happens on another
  // task. A successful probe drops its temporary guard at once.
  auto wait_until_free = [this]() {
    for (int i = 0; i < 100; ++i) {
      if (acquire_core_execution().ok()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  {
    auto child = spawn_sleep();
    auto [sender, receiver] = runtime::oneshot::channel<bool>();
    auto task = run([&]() -> runtime::Task<runtime::TaskHandle<void>> {
      co_return release_on_exit(std::move(acquire_core_execution().value()), child, std::move(receiver));
    });
    std::this_thread::sleep_for(120ms);
    EXPECT_FALSE(acquire_core_execution().ok()) << "held while the core runs";
    ASSERT_TRUE(std::move(sender).send(true).ok());
    // The child is still asleep, so only the signal can have released the claim.
    EXPECT_TRUE(wait_until_free()) << "the signal releases at once";
    (void)child.kill();
  }
  {
    auto child = spawn_sleep();
    auto [sender, receiver] = runtime::oneshot::channel<bool>();
    auto task = run([&]() -> runtime::Task<runtime::TaskHandle<void>> {
      co_return release_on_exit(std::move(acquire_core_execution().value()), child, std::move(receiver));
    });
    { auto dropped = std::move(sender); }
    // Leaves time for a wrong release to show: a closed channel must not count as a signal.
    std::this_thread::sleep_for(120ms);
    EXPECT_FALSE(acquire_core_execution().ok()) << "a dropped sender leaves the release to the process";
    ASSERT_TRUE(child.kill().ok());
    EXPECT_TRUE(wait_until_free());
  }
  {
    auto child = spawn_sleep();
    auto [sender, receiver] = runtime::oneshot::channel<bool>();
    auto task = run([&]() -> runtime::Task<runtime::TaskHandle<void>> {
      co_return release_on_exit(std::move(acquire_core_execution().value()), child, std::move(receiver));
    });
    // The child runs and the sender is alive, which leaves the abort as the sole cause of the
    // release.
    task.abort();
    EXPECT_TRUE(wait_until_free()) << "aborting the task releases";
    (void)child.kill();
  }
}

TEST_F(ExecutionTest, HandoffWithoutAServiceOrWithAStoppedOneChecksOnlyProcesses) {
  logging::testing::AppLog log;
  EXPECT_TRUE(handoff().ok());
  register_service("tarnwell_service", scm::State::Stopped, 0);
  EXPECT_TRUE(handoff().ok());
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("Connecting to IPC")))) << "no pipe to wait for";
  stray = start_stray_core("kestrin-mihomo");
  std::this_thread::sleep_for(100ms);
  auto refused = handoff();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            fmt::format("process kestrin-mihomo.exe (PID {}) is still running; refusing a second core", stray));
}

TEST_F(ExecutionTest, HandoffRefusesASilentRunningService) {
  // The service is registered as running but answers after 1.5 seconds; silence must not be taken
  // for a stopped service.
  start_service(R"({"routes":[{"path":"/installation","delay_ms":1500}]})");
  auto refused = handoff();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "service is Running; Sidecar fallback requires a stopped service");
}

TEST_F(ExecutionTest, HandoffRefusesAnIncompatibleService) {
  start_service(R"({"protocol":{"revision":4}})");
  auto refused = handoff();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "service upgrade is required before Sidecar handoff");
}

TEST_F(ExecutionTest, ServiceCoreBlocksTheHandoffAndTheLock) {
  start_service();
  approve_standin_core();
  StartClashRequest start{RuntimeBundle{"mixed-port: 0\n", {}, {}, "/opt/cores/kestrin-mihomo"}, std::string(64, 'c'),
                          std::nullopt};
  auto started = run([&]() -> runtime::Task<Result<Response<StartClashResult>>> {
    co_return co_await client::clash_start(credentials(), std::nullopt, start);
  });
  ASSERT_TRUE(started.ok()) << started.error().chain();
  ASSERT_EQ(started->code, 0) << started->message;
  auto refused = handoff();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "the service has an active or recovering core session");
  // The service process itself holds the claim while its core runs, so a direct acquisition fails
  // too.
  auto locked = acquire_core_execution();
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().chain(), kBusy);

  // Stopping needs the token proposed at the start together with the generation that the start
  // reply assigned.
  std::optional<OwnerSessionProof> proof = OwnerSessionProof{std::string(64, 'c'), started->data->session.generation};
  auto stopped = run([&]() -> runtime::Task<Result<Response<NoData>>> {
    co_return co_await client::clash_stop(credentials(), proof);
  });
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->code, 0) << stopped->message;
  // Tried once without polling, so the service must have released its claim by the time it answers
  // the stop.
  EXPECT_TRUE(acquire_core_execution().ok());
}

}  // namespace
}  // namespace tarnwell_service_ipc::execution
