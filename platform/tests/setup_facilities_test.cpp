#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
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
  auto second = InstanceMutex::create("Local\\Quenorix260Setup");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(system_error_code(second.error()), kErrorAlreadyExists);
  EXPECT_EQ(second.error().message(), "Cannot create a file when that file already exists.");
  QN_EXPECT_OK(InstanceMutex::create("Local\\Other"));
}

TEST_F(SetupFacilitiesTest, TheMutexIsFreeAgainOnceClosed) {
  { QN_ASSERT_OK(InstanceMutex::create("Local\\Quenorix260Setup")); }
  QN_EXPECT_OK(InstanceMutex::create("Local\\Quenorix260Setup"));
}

TEST_F(SetupFacilitiesTest, MoveFileNeverReplacesItsTarget) {
  const fs::path from = root_.path() / "staging";
  const fs::path to = root_.path() / "home";
  fs::create_directories(from);
  std::ofstream(from / "kestrin.yaml") << "staged";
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

TEST_F(SetupFacilitiesTest, ATimedRunCollectsBothOutputsAndKillsAtTheLimit) {
  auto run = run_with_limit("/bin/sh", {"-c", "echo out; echo err >&2; exit 4"}, root_.path(),
                            std::chrono::milliseconds(5'000));
  QN_ASSERT_OK(run);
  EXPECT_EQ(run->exit_code, 4);
  EXPECT_EQ(run->output, "out\nerr\n");
  EXPECT_FALSE(run->timed_out);
  // Output closed but still running: the limit still holds.
  auto hanging =
      run_with_limit("/bin/sh", {"-c", "exec >/dev/null 2>&1; sleep 30"}, root_.path(), std::chrono::milliseconds(200));
  QN_ASSERT_OK(hanging);
  EXPECT_TRUE(hanging->timed_out);
  EXPECT_FALSE(hanging->exit_code);
}

}  // namespace
}  // namespace platform
