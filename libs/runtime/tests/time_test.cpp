/*
 * Checks that sleep does not return early and that timeout reports each way its work can end: a
 * value, an error, an exception, a passed deadline or a cancelled caller. Work that should be cut
 * short sleeps for 10 s and carries an UnwindFlag, which shows that its frame was destroyed. Upper
 * bounds of 2 s prove that nobody waited for the long sleep or deadline.
 */
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/timeout.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::make_runtime;
using testing::UnwindFlag;

TEST(TimeTest, SleepWaitsAtLeastItsDuration) {
  auto rt = make_runtime(2);
  auto start = Clock::now();
  rt.handle().block_on(sleep(15ms));
  // Only a lower bound is checked, since a busy machine may wake the sleeper late.
  EXPECT_GE(Clock::now() - start, 15ms);
}

TEST(TimeoutTest, WorkThatFinishesInTimeGivesItsValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto value = co_await timeout(1s, []() -> Task<int> {
      co_await sleep(1ms);
      co_return 3;
    }());
    CO_ASSERT_OK(value);
    EXPECT_EQ(*value, 3);
    auto done = co_await timeout(1s, sleep(1ms));
    QN_EXPECT_OK(done);
    // A work that already returns a Result is not wrapped twice.
    Result<int> flat = co_await timeout(1s, []() -> Task<Result<int>> { co_return Error("refused"); }());
    EXPECT_EQ(flat.error().message(), "refused");
  }());
}

TEST(TimeoutTest, AbandonedWorkIsCancelledAndUnwoundBeforeTheTimeoutReturns) {
  auto rt = make_runtime(2);
  std::atomic<bool> unwound{false};
  std::atomic<bool> reached_end{false};
  auto start = Clock::now();
  rt.handle().block_on([&]() -> Task<void> {
    // The closure is a temporary that lives until this co_await completes, so the work can use its
    // captures throughout.
    auto result = co_await timeout(20ms, [&]() -> Task<void> {
      UnwindFlag flag{&unwound};
      co_await sleep(10s);
      reached_end = true;
    }());
    CO_ASSERT_FALSE(result.ok());
    EXPECT_THAT(result, error_testing::FailsWith<TimedOut>());
    EXPECT_EQ(result.error().message(), "deadline has elapsed");
    // Read at once, without polling: a timeout that returned before the work had unwound would
    // fail here.
    EXPECT_TRUE(unwound.load());
  }());
  EXPECT_FALSE(reached_end.load());
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(TimeoutTest, WorkFailureIsNotMistakenForTimeout) {
  auto rt = make_runtime(2);
  auto start = Clock::now();
  // The exception must come out with its own type, not as a TimedOut result.
  EXPECT_THROW(rt.handle().block_on(timeout(10s,
                                            []() -> Task<void> {
                                              co_await yield_now();
                                              throw std::runtime_error("broken");
                                            }())),
               std::runtime_error);
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(TimeoutTest, CancellingTheCallerCancelsTheWork) {
  auto rt = make_runtime(2);
  std::atomic<bool> unwound{false};
  rt.handle().block_on([&]() -> Task<void> {
    auto outer = spawn_owned([&]() -> Task<void> {
      auto r = co_await timeout(10s, [&]() -> Task<void> {
        UnwindFlag flag{&unwound};
        co_await sleep(10s);
      }());
      (void)r;
    });
    // Gives the work time to build its flag; aborting outer before it starts would leave nothing
    // to unwind.
    co_await sleep(5ms);
    outer.abort();
    auto result = co_await outer.join();
    EXPECT_THAT(result, error_testing::FailsWith<Cancelled>());
  }());
  EXPECT_TRUE(unwound.load());
}

}  // namespace
}  // namespace runtime
