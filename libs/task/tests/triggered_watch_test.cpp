/*
 * Checks that the two long-lived tasks merge work arriving during a run. Each test spawns a task,
 * holds its first run open or pauses between sends, and uses eventually() to wait until the body
 * has recorded something before it goes on. Those waits fix the order of events; without them a
 * request or value could land before the run it is meant to overlap.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/notify.hpp"
#include "runtime/timeout.hpp"
#include "task/tests/task_test_support.hpp"
#include "task/triggered_task.hpp"
#include "task/watch_task.hpp"

namespace task {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_runtime;
using testing::Recorded;

TEST(TriggeredTaskTest, RequestsDuringARunAddUpToOneFurtherRun) {
  auto rt = make_runtime();
  auto signal = std::make_shared<TriggerSignal>();
  std::atomic<int> runs{0};
  runtime::Notify release;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto task = runtime::spawn_owned(TriggeredTask{
        signal, [&]() -> runtime::Task<void> {
          if (++runs == 1) co_await release.notified();
        }}.run());
    signal->request();
    // Once the body has counted run 1, pending has already been cleared for it, so the next
    // requests fall inside that run.
    co_await eventually([&] { return runs.load() == 1; });
    signal->request();
    signal->request();
    EXPECT_TRUE(signal->pending.load());
    release.notify_one();
    co_await eventually([&] { return runs.load() == 2; });
    // The count reaches 2 as soon as the second run starts; the pause gives a surplus third run
    // time to show up in the final check.
    co_await runtime::sleep(10ms);
    EXPECT_FALSE(signal->pending.load());
  });
  EXPECT_EQ(runs.load(), 2);
}

using Values = runtime::watch::Sender<std::shared_ptr<const int>>;

TEST(WatchTaskTest, AbsentValueRunsNothing) {
  auto rt = make_runtime();
  Recorded<int> seen;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    Values values(std::make_shared<const int>(0));
    auto task = runtime::spawn_owned(WatchTask<int>{
        values.subscribe(), [&](std::shared_ptr<const int> v) -> runtime::Task<void> {
          seen.add(*v);
          co_return;
        }}.run());
    values.send(nullptr);
    // Lets the task take the null before 4 replaces it; sent back to back, the channel might show
    // the task only the 4.
    co_await runtime::sleep(10ms);
    values.send(std::make_shared<const int>(4));
    co_await eventually([&] { return seen.size() == 1; });
  });
  // The value current at subscription did not count.
  EXPECT_THAT(seen.get(), ::testing::ElementsAre(4));
}

TEST(WatchTaskTest, ValuesPublishedDuringARunCollapseIntoTheLatest) {
  auto rt = make_runtime();
  Recorded<int> seen;
  runtime::Notify release;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    // Held by pointer so that the test can destroy the publisher while the task is still running.
    auto values = std::make_unique<Values>(nullptr);
    auto task = runtime::spawn_owned(WatchTask<int>{
        values->subscribe(), [&](std::shared_ptr<const int> v) -> runtime::Task<void> {
          seen.add(*v);
          if (*v == 1) co_await release.notified();
        }}.run());
    values->send(std::make_shared<const int>(1));
    co_await eventually([&] { return seen.size() == 1; });
    // The body is still inside the run for 1, so 2 and 3 are overwritten unseen and the next
    // borrow_and_update() reads 4.
    for (int v : {2, 3, 4}) values->send(std::make_shared<const int>(v));
    release.notify_one();
    co_await eventually([&] { return seen.size() == 2; });
    // The task ends once the publisher is gone.
    values.reset();
    // The time limit turns a task that fails to end into a test failure instead of a hang.
    QN_EXPECT_OK((co_await runtime::timeout(1s, task.join())));
  });
  EXPECT_THAT(seen.get(), ::testing::ElementsAre(1, 4));
}

}  // namespace
}  // namespace task
