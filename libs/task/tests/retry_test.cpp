/*
 * Checks retry with an operation that fails a set number of times and records the attempt numbers
 * it receives. Counting is tested without pauses, pause lengths by calling retry_pause directly,
 * and real waiting by elapsed time with generous upper bounds.
 */
#include "task/retry.hpp"

#include <array>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error/testing/result_matchers.hpp"
#include "task/tests/task_test_support.hpp"

namespace task {
namespace {

using namespace std::chrono_literals;
using testing::make_runtime;
using testing::Recorded;

// An operation that fails `failures` times (marked as given) and then
// gives its attempt number.
struct Flaky {
  // A pointer, because retry takes the operation by value and the moved copy must still record
  // into the test's list.
  Recorded<std::uint64_t>* calls;
  int failures;
  bool permanent = false;
  runtime::Task<Result<std::uint64_t>> operator()(std::uint64_t attempt) const {
    calls->add(attempt);
    // With failures at 1, attempt 0 fails and attempt 1 succeeds, returning 1.
    if (static_cast<int>(attempt) < failures) {
      Error error(fmt::format("attempt {} failed", attempt));
      co_return permanent ? task::permanent(std::move(error)) : task::transient(std::move(error));
    }
    co_return attempt;
  }
};

TEST(RetryTest, CallsNumberedFromZeroUntilAttemptsAreUsedUp) {
  struct Case {
    std::uint64_t max_attempts;
    int failures;
    bool permanent;
    std::vector<std::uint64_t> calls;
    bool ok;
    std::string last_error;
  };
  // In the last row a limit of 0 still gives one call, since the first call is made before the
  // limit is looked at.
  const std::vector<Case> cases = {
      {1, 5, false, {0}, false, "attempt 0 failed"},
      {3, 5, false, {0, 1, 2}, false, "attempt 2 failed"},
      {3, 1, false, {0, 1}, true, ""},
      {5, 5, true, {0}, false, "attempt 0 failed"},
      {0, 5, false, {0}, false, "attempt 0 failed"},
  };
  auto rt = make_runtime();
  for (const auto& c : cases) {
    Recorded<std::uint64_t> calls;
    auto result = rt.handle().block_on(retry(RetryPolicy{c.max_attempts, 0ns}, Flaky{&calls, c.failures, c.permanent}));
    EXPECT_EQ(calls.get(), c.calls) << "max_attempts " << c.max_attempts;
    EXPECT_EQ(result.ok(), c.ok);
    if (!result.ok()) {
      EXPECT_EQ(result.error().message(), c.last_error);
    }
  }
}

TEST(RetryTest, PausesBeforeEachRetryOnly) {
  auto rt = make_runtime();
  Recorded<std::uint64_t> calls;
  auto start = runtime::Clock::now();
  auto result = rt.handle().block_on(retry(RetryPolicy{3, 10ms}, Flaky{&calls, 5}));
  auto elapsed = runtime::Clock::now() - start;
  EXPECT_FALSE(result.ok());
  EXPECT_THAT(result, error_testing::FailsWith<Transient>());
  // Three calls have two pauses between them, so at least 2 × 10 ms must pass.
  EXPECT_GE(elapsed, 20ms);
  EXPECT_LT(elapsed, 2s);
}

TEST(RetryTest, RampPausesComeFirstAndNeverExceedTheDelay) {
  // The policy keeps a span, not a copy, so the array has to outlive it.
  static constexpr std::array<std::chrono::nanoseconds, 3> kRamp{5ms, 20ms, 500ms};
  RetryPolicy policy{10, 100ms, kRamp};
  std::vector<std::chrono::nanoseconds> pauses;
  for (std::uint64_t attempt = 1; attempt < 6; ++attempt) pauses.push_back(retry_pause(policy, attempt));
  // The third ramp entry, 500 ms, is cut to the 100 ms delay; attempts 4 and 5 lie past the ramp
  // and take the delay itself.
  EXPECT_THAT(pauses, ::testing::ElementsAre(5ms, 20ms, 100ms, 100ms, 100ms));
  EXPECT_EQ(retry_pause(RetryPolicy{10, 100ms}, 1), 100ms);
}

TEST(RetryTest, RampedRetriesStillStopAtTheAttemptCount) {
  static constexpr std::array<std::chrono::nanoseconds, 2> kRamp{1ms, 2ms};
  auto rt = make_runtime();
  Recorded<std::uint64_t> calls;
  auto result = rt.handle().block_on(retry(RetryPolicy{4, 3ms, kRamp}, Flaky{&calls, 10}));
  // Four calls are numbered 0 to 3, with pauses of 1, 2 and 3 ms between them.
  EXPECT_EQ(result.error().message(), "attempt 3 failed");
  EXPECT_THAT(calls.get(), ::testing::ElementsAre(0u, 1u, 2u, 3u));
}

TEST(RetryTest, PermanentFailureOnFirstCallReturnsAtOnce) {
  auto rt = make_runtime();
  Recorded<std::uint64_t> calls;
  auto start = runtime::Clock::now();
  // The second call would succeed, but only after a one-second pause, so ending within 500 ms
  // shows that no retry was begun.
  auto result = rt.handle().block_on(retry(RetryPolicy{120, 1s}, Flaky{&calls, 1, true}));
  EXPECT_LT(runtime::Clock::now() - start, 500ms);
  EXPECT_THAT(result, error_testing::FailsWith<Permanent>());
  EXPECT_THAT(calls.get(), ::testing::ElementsAre(0u));
}

}  // namespace
}  // namespace task
