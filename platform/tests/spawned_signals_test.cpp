// Programs the client starts begin with no signal blocked, whatever the
// starting thread blocks (the client's threads block the signals its own
// handler takes).
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/start_program.hpp"
#include "platform/timed_run.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Blocks SIGTERM and SIGINT on this thread for the scope, as the client does.
class BlockedSignals {
 public:
  // The mask belongs to the calling thread, and a new process inherits it through fork and exec. A
  // program started from this scope would therefore keep both signals blocked unless the starting
  // code resets the mask.
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  // Puts the saved mask back whole instead of unblocking the two signals, so one that was already
  // blocked before the scope stays blocked.
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// The file is read by grep, so the mask shown is the one grep inherited from the shell. Signal n
// is bit n-1: with SIGINT (2) and SIGTERM (15) still blocked the line would end in 4002.
const std::string kShowMask = "grep SigBlk /proc/self/status";
const std::string kNothingBlocked = "SigBlk:\t0000000000000000\n";

TEST(SpawnedSignalsTest, CapturedAndTimedRunsStartWithNothingBlocked) {
  BlockedSignals blocked;
  Result<CapturedRun> captured = run_captured("/bin/sh", {"-c", kShowMask});
  QN_ASSERT_OK(captured);
  EXPECT_EQ(captured->standard_output, kNothingBlocked);
  Result<CapturedRun> limited = run_captured("/bin/sh", {"-c", kShowMask}, 5000ms);
  QN_ASSERT_OK(limited);
  EXPECT_EQ(limited->standard_output, kNothingBlocked);
  Result<TimedRun> timed = run_with_limit("/bin/sh", {"-c", kShowMask}, std::filesystem::temp_directory_path(), 5000ms);
  QN_ASSERT_OK(timed);
  EXPECT_EQ(timed->output, kNothingBlocked);
}

TEST(SpawnedSignalsTest, AStartedProgramEndsOnSigterm) {
  BlockedSignals blocked;
  // The sleep outlasts the ten-second wait below, so an end seen within that wait comes from the
  // signal and not from the program finishing.
  Result<std::uint32_t> started = start_program("/bin/sleep", {"30"}, std::filesystem::temp_directory_path());
  QN_ASSERT_OK(started);
  const auto pid = static_cast<pid_t>(*started);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Zero means the child is still running and not yet reaped, so the pid is still its own.
  if (ended == 0) ::kill(pid, SIGKILL);
  ASSERT_EQ(ended, pid) << "SIGTERM did not end it";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace platform
