#include "runtime/turn_order.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/time.hpp"

namespace runtime {
namespace {

using testing::make_runtime;

// Tasks started in a shuffled order, some giving up their turn before it
// comes: the others take their step in the order the turns were taken.
TEST(TurnOrderTest, StepsFollowTheOrderTheTurnsWereTaken) {
  auto rt = make_runtime(4);
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    TurnOrder order;
    const int count = 2 + static_cast<int>(random() % 200);
    std::vector<Turn> turns;
    for (int i = 0; i < count; ++i) turns.push_back(order.take());
    std::vector<int> started(count);
    for (int i = 0; i < count; ++i) started[i] = i;
    std::shuffle(started.begin(), started.end(), random);
    std::mutex lock;
    std::vector<int> steps;
    std::vector<int> expected;
    rt.handle().block_on([&]() -> Task<void> {
      std::vector<TaskHandle<void>> tasks;
      for (int i : started) {
        const bool gives_up = random() % 5 == 0;
        if (!gives_up) expected.push_back(i);
        tasks.push_back(spawn_owned([&, i, gives_up, turn = std::move(turns[i])]() mutable -> Task<void> {
          if (gives_up) {
            turn.pass();
            co_return;
          }
          co_await turn.wait();
          {
            std::lock_guard guard(lock);
            steps.push_back(i);
          }
          turn.pass();
        }));
      }
      for (auto& task : tasks) QN_EXPECT_OK((co_await task.join()));
    });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(steps, expected) << "round " << round << " of " << count << " turns";
  }
}

// One runtime thread runs the woken in the order they were woken: a turn
// let go too early would have taken its step by the time the test looks.
TEST(TurnOrderTest, ATurnGivenUpEarlyLetsTheNextGoOnlyAfterTheOnesBefore) {
  auto rt = make_runtime(1);
  TurnOrder order;
  Turn first = order.take();
  Turn second = order.take();
  Turn third = order.take();
  bool third_went = false;
  rt.handle().block_on([&]() -> Task<void> {
    auto waiter = spawn_owned([&]() -> Task<void> {
      co_await third.wait();
      third_went = true;
    });
    co_await yield_now();
    second.pass();
    co_await yield_now();
    co_await yield_now();
    EXPECT_FALSE(third_went) << "the first turn is still held";
    first.pass();
    QN_EXPECT_OK((co_await waiter.join()));
    EXPECT_TRUE(third_went);
  });
}

TEST(TurnOrderTest, AnEmptyTurnAndTheFirstTurnGoAtOnce) {
  auto rt = make_runtime(1);
  TurnOrder order;
  rt.handle().block_on([&]() -> Task<void> {
    Turn none;
    co_await none.wait();
    Turn first = order.take();
    co_await first.wait();
    first.pass();
    Turn next = order.take();
    co_await next.wait();
  });
}

}  // namespace
}  // namespace runtime
