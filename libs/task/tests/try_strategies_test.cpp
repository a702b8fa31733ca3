/*
 * Runs try_strategies with a fake operation that logs each strategy it is given and succeeds for
 * one chosen name. The log shows which strategies ran and in what order, while the result shows
 * which one won or how the errors were kept.
 */
#include "task/try_strategies.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "task/tests/task_test_support.hpp"

namespace task {
namespace {

using testing::make_runtime;
using testing::Recorded;

// Succeeds only with the strategy named `good`.
struct Download {
  // A pointer, because try_strategies takes the operation by value; copies of it still write to
  // the test's own list.
  Recorded<std::string>* tried;
  std::string good;
  runtime::Task<Result<int>> operator()(const std::string& strategy) const {
    tried->add(strategy);
    // The value is the length of the name, so a result of 5 can be traced to "clash".
    if (strategy == good) co_return static_cast<int>(strategy.size());
    co_return Error(strategy + " failed");
  }
};

TEST(TryStrategiesTest, FirstSuccessWinsAndLaterStrategiesAreNotTried) {
  auto rt = make_runtime();
  Recorded<std::string> tried;
  auto result =
      rt.handle().block_on(try_strategies(std::string("configured"), {"clash", "system"}, Download{&tried, "clash"}));
  QN_ASSERT_OK(result);
  EXPECT_EQ(result->value, 5);
  EXPECT_EQ(result->strategy, "clash");
  EXPECT_THAT(tried.get(), ::testing::ElementsAre("configured", "clash"));
}

TEST(TryStrategiesTest, AllFailingGivesTheLastErrorAndKeepsTheEarlierOnes) {
  auto rt = make_runtime();
  Recorded<std::string> tried;
  // No strategy is called "none", so all three runs fail: the error of "system" is returned and
  // the two before it travel as its payload.
  auto result =
      rt.handle().block_on(try_strategies(std::string("configured"), {"clash", "system"}, Download{&tried, "none"}));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "system failed");
  const auto* earlier = result.error().find<EarlierStrategyErrors>();
  ASSERT_NE(earlier, nullptr);
  ASSERT_EQ(earlier->errors.size(), 2u);
  EXPECT_EQ(earlier->errors[0].message(), "configured failed");
  EXPECT_EQ(earlier->errors[1].message(), "clash failed");
  EXPECT_THAT(tried.get(), ::testing::ElementsAre("configured", "clash", "system"));
}

TEST(TryStrategiesTest, FirstStrategyAloneIsEnough) {
  auto rt = make_runtime();
  Recorded<std::string> tried;
  // With an empty rest the loop body is not entered, and success has to come from the first call.
  auto result = rt.handle().block_on(try_strategies(std::string("direct"), {}, Download{&tried, "direct"}));
  QN_ASSERT_OK(result);
  EXPECT_EQ(result->strategy, "direct");
}

}  // namespace
}  // namespace task
