/*
 * Runs the countdown task on a real runtime with real timers, sending commands through its queue
 * and watching what the fixture records. The timer and action capture the fixture by pointer, so
 * it is declared outside the coroutine that holds the task. Most waits poll for an effect, because
 * the task handles commands at its own pace.
 */
#include "task/countdown.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/runtime_handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/notify.hpp"
#include "task/tests/task_test_support.hpp"

namespace task {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_runtime;
using testing::Recorded;
using testing::UnwindFlag;

// A countdown whose timer waits `length` and counts how often it was armed.
struct Fixture {
  std::atomic<int> armed{0};
  std::atomic<bool> timer_unwound{false};
  Recorded<CountdownToken> fired;
  // Read when a timer task reaches its sleep, so a test can change it for the next Start.
  runtime::Duration length = 20ms;

  // The caller must keep both parts: losing the sender closes the queue, and losing the owned
  // handle ends the task.
  std::pair<runtime::mpsc::Sender<CountdownCommand>, runtime::TaskHandle<void>> start(
      std::function<bool(CountdownToken)> accepts = [](CountdownToken) { return true; }) {
    auto [tx, rx] = runtime::mpsc::unbounded<CountdownCommand>();
    Countdown countdown{
        std::move(rx),
        [this]() -> runtime::Task<void> {
          ++armed;
          UnwindFlag flag{&timer_unwound};
          co_await runtime::sleep(length);
        },
        std::move(accepts),
        [this](CountdownToken token) -> runtime::Task<void> {
          fired.add(token);
          co_return;
        },
    };
    return {std::move(tx), runtime::spawn_owned(std::move(countdown).run())};
  }
};

TEST(CountdownTest, SecondStartWhileCountingDoesNotRestartTheTimer) {
  auto rt = make_runtime();
  Fixture f;
  // Long enough that the second start surely comes while counting.
  f.length = 500ms;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto [tx, task] = f.start();
    QN_EXPECT_OK(tx.send(Start{1}));
    co_await runtime::sleep(5ms);
    QN_EXPECT_OK(tx.send(Start{2}));
    co_await eventually([&] { return f.fired.size() == 1; });
    co_await runtime::sleep(30ms);
  });
  EXPECT_THAT(f.fired.get(), ::testing::ElementsAre(1u));
  // The fired token alone would not show whether the second Start had armed another timer.
  EXPECT_EQ(f.armed.load(), 1);
}

TEST(CountdownTest, CancelWhileIdleDoesNothing) {
  auto rt = make_runtime();
  Fixture f;
  f.length = 1ms;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto [tx, task] = f.start();
    // Cancel with nothing armed must leave the loop going, so the Start queued behind it still
    // fires.
    QN_EXPECT_OK(tx.send(Cancel{}));
    QN_EXPECT_OK(tx.send(Start{7}));
    co_await eventually([&] { return f.fired.size() == 1; });
  });
  EXPECT_THAT(f.fired.get(), ::testing::ElementsAre(7u));
}

TEST(CountdownTest, CancelWhileCountingDropsTheTimerAndAllowsANewStart) {
  auto rt = make_runtime();
  Fixture f;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto [tx, task] = f.start();
    f.length = 10s;
    QN_EXPECT_OK(tx.send(Start{1}));
    // Waits until the timer's body has begun. Cancelled sooner, it might never create the flag
    // that the next wait depends on.
    co_await eventually([&] { return f.armed.load() == 1; });
    QN_EXPECT_OK(tx.send(Cancel{}));
    co_await eventually([&] { return f.timer_unwound.load(); });
    f.length = 1ms;
    QN_EXPECT_OK(tx.send(Start{2}));
    co_await eventually([&] { return f.fired.size() == 1; });
  });
  EXPECT_THAT(f.fired.get(), ::testing::ElementsAre(2u));
}

TEST(CountdownTest, ClosingTheQueueWhileCountingEndsWithoutTheAction) {
  auto rt = make_runtime();
  Fixture f;
  f.length = 10s;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto [tx, task] = f.start();
    QN_EXPECT_OK(tx.send(Start{1}));
    co_await eventually([&] { return f.armed.load() == 1; });
    { auto closing = std::move(tx); }
    // The sender died with the scope above, so the task returns by itself and join gives success,
    // not a cancellation.
    QN_EXPECT_OK((co_await task.join()));
    co_await eventually([&] { return f.timer_unwound.load(); });
  });
  EXPECT_TRUE(f.fired.get().empty());
}

TEST(CountdownTest, StartWithARejectedTokenIsIgnored) {
  auto rt = make_runtime();
  Fixture f;
  f.length = 1ms;
  rt.handle().block_on([&]() -> runtime::Task<void> {
    // Token 2 is refused before anything is armed, which leaves the countdown idle for token 3.
    // Had 2 armed the timer, 3 would have been ignored as a Start while counting.
    auto [tx, task] = f.start([](CountdownToken token) { return token == 3; });
    QN_EXPECT_OK(tx.send(Start{2}));
    QN_EXPECT_OK(tx.send(Start{3}));
    co_await eventually([&] { return f.fired.size() == 1; });
  });
  EXPECT_THAT(f.fired.get(), ::testing::ElementsAre(3u));
  EXPECT_EQ(f.armed.load(), 1);
}

}  // namespace
}  // namespace task
