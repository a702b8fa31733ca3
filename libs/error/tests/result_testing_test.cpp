/*
 * Tests the test helpers themselves: the assertion macros, the matchers and the printing of a
 * Result. Three small functions supply a failure with a payload, a failure without one and a
 * success, and explain() captures what a matcher writes so that the wording can be compared.
 * Assertions meant to fail run inside the gtest-spi macros, which intercept the failure and check
 * its text instead of failing the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"

namespace {

using error_testing::FailsWith;
using error_testing::IsOk;
using error_testing::IsOkAndHolds;
using ::testing::HasSubstr;

struct Busy {
  int holder = 0;
  // FailsWith<Busy>(Busy{7}) compares by equality and needs this operator.
  bool operator==(const Busy&) const = default;
};

Result<std::string> failed_read() {
  // The payload is attached before the outer message, so the tests also show that it survives
  // context().
  return std::move(Error("file not found").with(Busy{7})).context("failed to read kestrin config");
}
Status failed_save() { return Error("disk full").context("failed to save"); }
Result<std::string> good_read() { return std::string("text"); }

// Drops the verdict and returns only the explanation, which is empty when the matcher writes none.
template <class M, class R>
std::string explain(const M& matcher, const R& result) {
  ::testing::StringMatchResultListener listener;
  ::testing::ExplainMatchResult(matcher, result, &listener);
  return listener.str();
}

TEST(ResultAssertionsTest, FailureShowsTheWholeChain) {
  // GoogleTest runs this statement in a static function of a local class, so it cannot use local
  // variables of the test. The expected text only has to be a part of the failure message.
  EXPECT_FATAL_FAILURE(QN_ASSERT_OK(failed_read()),
                       "failed_read() failed: failed to read kestrin config: file not found");
  EXPECT_NONFATAL_FAILURE(QN_EXPECT_OK(failed_save()), "failed_save() failed: failed to save: disk full");
  // Text streamed after the macro must still reach the failure message.
  EXPECT_NONFATAL_FAILURE(QN_EXPECT_OK(failed_save()) << "while saving", "while saving");
}

TEST(ResultAssertionsTest, SuccessPasses) {
  QN_ASSERT_OK(good_read());
  QN_EXPECT_OK(Status());
}

TEST(ResultMatchersTest, IsOkExplainsAFailureWithItsChain) {
  EXPECT_THAT(good_read(), IsOk());
  EXPECT_THAT(Status(), IsOk());
  EXPECT_THAT(failed_save(), ::testing::Not(IsOk()));
  EXPECT_EQ(explain(IsOk(), failed_save()), "which failed: failed to save: disk full");
}

TEST(ResultMatchersTest, IsOkAndHoldsMatchesTheValue) {
  EXPECT_THAT(good_read(), IsOkAndHolds("text"));
  EXPECT_THAT(good_read(), IsOkAndHolds(HasSubstr("ex")));
  EXPECT_THAT(good_read(), ::testing::Not(IsOkAndHolds("other")));
  // A failed Result is explained by its chain; the inner matcher never runs.
  EXPECT_EQ(explain(IsOkAndHolds("text"), failed_read()),
            "which failed: failed to read kestrin config: file not found");
  // Equality adds no words of its own, so nothing follows the value.
  EXPECT_EQ(explain(IsOkAndHolds("other"), good_read()), "which holds \"text\"");
  EXPECT_EQ(::testing::DescribeMatcher<Result<std::string>>(IsOkAndHolds("text")),
            "succeeded with a value that is equal to \"text\"");
}

TEST(ResultMatchersTest, FailsWithFindsThePayloadInTheChain) {
  EXPECT_THAT(failed_read(), FailsWith<Busy>());
  EXPECT_THAT(failed_read(), FailsWith<Busy>(Busy{7}));
  // Three ways not to match follow: a payload with another holder, a failure with no payload, and
  // a success.
  EXPECT_THAT(failed_read(), ::testing::Not(FailsWith<Busy>(Busy{8})));
  EXPECT_THAT(failed_save(), ::testing::Not(FailsWith<Busy>()));
  EXPECT_THAT(good_read(), ::testing::Not(FailsWith<Busy>()));
  EXPECT_EQ(explain(FailsWith<Busy>(), good_read()), "which succeeded");
  // The printed type name may carry a namespace in front, so only its end is compared.
  EXPECT_THAT(explain(FailsWith<Busy>(), failed_save()), HasSubstr("Busy: failed to save: disk full"));
}

TEST(ResultMatchersTest, ResultsPrintAsValueOrChain) {
  // The quotes come from GoogleTest's own printing of strings.
  EXPECT_EQ(::testing::PrintToString(good_read()), "ok: \"text\"");
  EXPECT_EQ(::testing::PrintToString(Status()), "ok");
  EXPECT_EQ(::testing::PrintToString(failed_save()), "error: failed to save: disk full");
}

}  // namespace
