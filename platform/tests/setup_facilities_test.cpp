/*
 * Covers what a setup program leans on: a named mutex held by one instance, file moves that refuse
 * or replace, and child processes run under a time limit. The move and run tests use real files
 * and real processes in the fixture's scratch directory. Several depend on timing, so their waits
 * and limits are chosen together.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/instance_mutex.hpp"
#include "platform/move_file.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"
#include "platform/timed_run.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

class SetupFacilitiesTest : public testing::PlatformEnvTest {};

TEST_F(SetupFacilitiesTest, ASecondHolderOfTheInstanceMutexGetsAlreadyExists) {
  auto first = InstanceMutex::create("Local\\Quenorix260Setup");
  QN_ASSERT_OK(first);
  // The first holder is still alive here, which is what makes the name taken. A second create in
  // the same process is refused too.
  auto second = InstanceMutex::create("Local\\Quenorix260Setup");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(system_error_code(second.error()), kErrorAlreadyExists);
  EXPECT_EQ(second.error().message(), "Cannot create a file when that file already exists.");
  QN_EXPECT_OK(InstanceMutex::create("Local\\Other"));
}

TEST_F(SetupFacilitiesTest, TheMutexIsFreeAgainOnceClosed) {
  { QN_ASSERT_OK(InstanceMutex::create("Local\\Quenorix260Setup")); }
  // The holder above was a temporary inside its own block, so its destructor has already released
  // the name.
  QN_EXPECT_OK(InstanceMutex::create("Local\\Quenorix260Setup"));
}

TEST_F(SetupFacilitiesTest, MoveFileNeverReplacesItsTarget) {
  const fs::path from = root_.path() / "staging";
  const fs::path to = root_.path() / "home";
  fs::create_directories(from);
  std::ofstream(from / "kestrin.yaml") << "staged";
  // An empty directory is the telling case: a plain POSIX rename would replace it without
  // complaint, so the refusal has to be made on purpose.
  fs::create_directories(to);
  auto refused = move_file(from, to);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(system_error_code(refused.error()), kErrorAlreadyExists);
  EXPECT_TRUE(fs::exists(from / "kestrin.yaml"));
  fs::remove(to);
  QN_ASSERT_OK(move_file(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_TRUE(fs::exists(to / "kestrin.yaml"));
}

TEST_F(SetupFacilitiesTest, ARunningProgramFileIsMovedAsideNotReplacedUnderTheImageLock) {
  const fs::path program = root_.path() / "core";
  const fs::path aside = root_.path() / "core.old";
  const fs::path staged = root_.path() / "staged";
  fs::copy_file("/bin/sleep", program);
  std::ofstream(staged) << "new";
  // The child must become the copied program, so that a live process runs from that very file. If
  // exec fails, _exit leaves without running the test program's own cleanup.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "core", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Until exec is done, the child's exe link still names the test binary. This polls every 10 ms
  // for up to about 2 s, so that the replace below meets a running program.
  for (int i = 0; i < 200 && fs::read_symlink(fs::path("/proc") / std::to_string(child) / "exe") != program; ++i) {
    ::usleep(10'000);
  }
  fs::create_directories(root_.path() / "platform" / "hooks");
  // With this empty hook file in place, replacing the file of a running program is refused.
  std::ofstream(root_.path() / "platform" / "hooks" / "image-lock");

  auto refused = replace_file(staged, program);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(system_error_code(refused.error()), kErrorAccessDenied);
  EXPECT_TRUE(fs::exists(staged));
  // A rename keeps the same file under a new name, so the child now runs from core.old and the
  // name core is free.
  QN_ASSERT_OK(replace_file(program, aside)) << "the running file itself may move";
  QN_ASSERT_OK(replace_file(staged, program));
  std::ofstream(staged) << "newer";
  QN_EXPECT_OK(replace_file(staged, program)) << "the new file at the old name runs nowhere";

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::ofstream(staged) << "last";
  // This is the file the child ran from. It can be replaced only now that the child has been
  // killed and waited for.
  QN_EXPECT_OK(replace_file(staged, aside)) << "an ended program's file is free";
}

TEST_F(SetupFacilitiesTest, ATimedRunCollectsBothOutputsAndKillsAtTheLimit) {
  auto run = run_with_limit("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, root_.path(),
                            std::chrono::milliseconds(5'000));
  QN_ASSERT_OK(run);
  EXPECT_EQ(run->exit_code, 4);
  // Both streams land in one string, in the order they were written.
  EXPECT_EQ(run->output, "out\nerr\n");
  EXPECT_FALSE(run->timed_out);
  // Output closed but still running: the limit still holds.
  auto hanging =
      run_with_limit("/bin/sh", {"-c", "exec >/dev/null 2>&1; sleep 30"}, root_.path(), std::chrono::milliseconds(200));
  QN_ASSERT_OK(hanging);
  EXPECT_TRUE(hanging->timed_out);
  EXPECT_FALSE(hanging->exit_code);
}

TEST_F(SetupFacilitiesTest, ACapturedRunWithALimitKeepsItsOutputsApartAndKillsWhatItStarted) {
  auto run = run_captured("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, std::chrono::milliseconds(5'000));
  QN_ASSERT_OK(run);
  EXPECT_EQ(run->exit_code, 4);
  EXPECT_EQ(run->standard_output, "out\n");
  EXPECT_EQ(run->standard_error, "err\n");
  EXPECT_FALSE(run->timed_out);

  const fs::path marker = root_.path() / "grandchild-lived";
  const auto start = std::chrono::steady_clock::now();
  // The shell starts a background child that would create the marker after 1 s, then waits for it.
  // Killing only the shell would leave that child alive.
  auto hanging = run_captured("/bin/sh", {"-c", "echo started; (sleep 1; touch '" + marker.string() + "') & wait"},
                              std::chrono::milliseconds(200));
  QN_ASSERT_OK(hanging);
  // The bound is under the child's 1 s sleep, so the call cannot have waited for it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(hanging->timed_out);
  EXPECT_FALSE(hanging->exit_code);
  // What was written before the kill is kept.
  EXPECT_EQ(hanging->standard_output, "started\n");
  ::usleep(1'300'000);
  // At least 1.5 s have passed since the start, 200 ms of limit plus 1.3 s of sleep, so a
  // surviving child would have made the marker.
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace platform
