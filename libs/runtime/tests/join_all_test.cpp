/*
 * Checks that join_all() runs its tasks concurrently, returns their results in input order and
 * passes cancellation on to them. Each test awaits it inside block_on() on a two-worker runtime.
 */
#include "runtime/join_all.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "runtime/notify.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::make_runtime;
using testing::UnwindFlag;

Task<int> after(Duration delay, int value) {
  co_await sleep(delay);
  co_return value;
}

// Yields first, so the exception comes after a suspension and not in the task's first step.
Task<int> failing() {
  co_await yield_now();
  throw std::runtime_error("lost");
}

TEST(JoinAllTest, ResultsComeInTheGivenOrderWithFailuresInPlace) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    std::vector<Task<int>> tasks;
    // This task is due at 6 ms and the last one at 1 ms, so results stored in finishing order
    // would put 3 before 1.
    tasks.push_back(after(6ms, 1));
    tasks.push_back(failing());
    tasks.push_back(after(1ms, 3));
    auto results = co_await join_all(std::move(tasks));
    CO_ASSERT_TRUE(results.size() == 3u);
    EXPECT_EQ(*results[0], 1);
    EXPECT_EQ(results[1].error().chain(), "task failed: lost");
    EXPECT_EQ(*results[2], 3);
  });
}

TEST(JoinAllTest, TasksRunAtTheSameTime) {
  // Each task waits for the other's signal: run one after the other they
  // could never finish.
  auto rt = make_runtime(2);
  Notify a;
  Notify b;
  rt.handle().block_on([&]() -> Task<void> {
    std::vector<Task<void>> tasks;
    // The signals are parameters, not captures: the closure dies at the end of this statement,
    // while the coroutine frame keeps its parameters.
    tasks.push_back([](Notify& mine, Notify& theirs) -> Task<void> {
      theirs.notify_one();
      co_await mine.notified();
    }(a, b));
    tasks.push_back([](Notify& mine, Notify& theirs) -> Task<void> {
      theirs.notify_one();
      co_await mine.notified();
    }(b, a));
    auto results = co_await join_all(std::move(tasks));
    for (auto& r : results) QN_EXPECT_OK(r);
  });
}

TEST(JoinAllTest, CancellingTheCallerCancelsEveryTask) {
  auto rt = make_runtime(2);
  std::atomic<bool> first{false};
  std::atomic<bool> second{false};
  rt.handle().block_on([&]() -> Task<void> {
    auto caller = spawn_owned([&]() -> Task<void> {
      std::vector<Task<void>> tasks;
      tasks.push_back([](std::atomic<bool>* f) -> Task<void> {
        // Lives in the coroutine frame, so the flag is set when the cancelled sleep unwinds the
        // task.
        UnwindFlag flag{f};
        co_await sleep(10s);
      }(&first));
      tasks.push_back([](std::atomic<bool>* f) -> Task<void> {
        UnwindFlag flag{f};
        co_await sleep(10s);
      }(&second));
      co_await join_all(std::move(tasks));
    });
    // Gives both tasks time to reach their sleep; one cancelled before its first step would never
    // create its UnwindFlag, and the final check would fail.
    co_await sleep(5ms);
    caller.abort();
    (void)co_await caller.join();
    // Polls, so the test does not rely on both tasks having unwound by the time join() returns.
    co_await testing::eventually([&] { return first.load() && second.load(); });
  });
}

}  // namespace
}  // namespace runtime
