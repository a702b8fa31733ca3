/*
 * Checks that closing a JobObject ends a helper process and the grandchild it forked, and that a
 * child started through spawn_process dies with its parent. start_helper launches the helper on
 * io_, reads the grandchild's pid from its first output line and opens a pidfd, through which the
 * end of a process that is not our own child can be watched.
 */
#include "platform/linux/pidfd.hpp"
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/child_process.hpp"
#include "platform/job_object.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {
namespace asio = boost::asio;
using namespace std::chrono_literals;

class PlatformJobTest : public testing::PlatformEnvTest {
 protected:
  // Starts the helper in the given mode and reads the pid of the child it
  // started; returns a pidfd for that grandchild.
  int start_helper(const char* mode, std::optional<SpawnedProcess>& helper) {
    ProcessCommand command;
    command.program = QUENOR_JOB_HELPER;
    command.args = {mode};
    auto spawned = spawn_process(io_.get_executor(), command);
    QN_EXPECT_OK(spawned) << spawned.error().chain();
    if (!spawned.ok()) return -1;
    // Stored in the caller's optional before the pid is read, so the handle and events outlive
    // this function.
    helper.emplace(std::move(*spawned));
    std::string line;
    testing::run(io_, [&]() -> asio::awaitable<void> {
      auto event = co_await helper->events.next();
      // Any other event, or the end of the stream, leaves line empty; pid then stays 0 and the
      // function returns -1.
      if (event && std::holds_alternative<OutputLine>(*event)) line = std::get<OutputLine>(*event).bytes;
    }());
    pid_t pid = 0;
    std::from_chars(line.data(), line.data() + line.size(), pid);
    EXPECT_GT(pid, 0) << "helper said: " << line;
    // The helper is alive and has not reaped its child: the pid is still it.
    return pid > 0 ? linux_impl::pidfd_open(pid) : -1;
  }

  asio::io_context io_;
};

TEST_F(PlatformJobTest, ClosingTheJobEndsTheChildAndItsGroup) {
  std::optional<SpawnedProcess> helper;
  int grandchild = start_helper("fork-child", helper);
  ASSERT_GE(grandchild, 0);
  {
    auto job = JobObject::create();
    QN_ASSERT_OK(job);
    QN_ASSERT_OK(job->assign(helper->process));
  }
  // Only the helper was assigned to the job, so the end of the grandchild shows that closing the
  // job reaches the processes the helper started.
  EXPECT_TRUE(testing::ends_within(grandchild, 5s)) << "the grandchild outlived the job";
  EXPECT_TRUE(testing::ends_within(helper->process.native_handle(), 5s));
  std::optional<ProcessExit> exit;
  testing::run(io_, [&]() -> asio::awaitable<void> { exit = co_await helper->process.wait(); }());
  EXPECT_EQ(exit, (ProcessExit{std::nullopt, SIGKILL}));
  ::close(grandchild);
}

TEST_F(PlatformJobTest, ChildDiesWhenItsParentIsKilled) {
  std::optional<SpawnedProcess> helper;
  int grandchild = start_helper("spawn-child", helper);
  ASSERT_GE(grandchild, 0);
  // A zero timeout only polls. It rules out a grandchild that had already ended, with which the
  // check after the kill would prove nothing.
  EXPECT_FALSE(testing::ends_within(grandchild, 0ms)) << "the child runs while its parent lives";
  // No job is involved here, so the grandchild's end has to follow from its parent's death alone.
  QN_ASSERT_OK(helper->process.kill());
  EXPECT_TRUE(testing::ends_within(grandchild, 5s))
      << "a child started through the platform layer outlived its SIGKILLed parent";
  ::close(grandchild);
}

TEST_F(PlatformJobTest, TerminatingAJobOfEndedProcessesSucceeds) {
  ProcessCommand command;
  command.program = "/bin/true";
  command.capture_output = false;
  auto spawned = spawn_process(io_.get_executor(), command);
  QN_ASSERT_OK(spawned);
  auto job = JobObject::create().value();
  QN_ASSERT_OK(job.assign(spawned->process));
  testing::run(io_, [&]() -> asio::awaitable<void> { co_await spawned->process.wait(); }());
  // The job's one process has already ended, and the second call meets a job already terminated;
  // both count as success.
  QN_EXPECT_OK(job.terminate());
  QN_EXPECT_OK(job.terminate());
}

}  // namespace
}  // namespace platform
