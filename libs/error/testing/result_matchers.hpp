/*
 * Turns the outcome of a Result into GMock verdicts and readable explanations. The functions tests
 * call return small objects that hold an inner matcher, and GMock adapts these to the type of the
 * argument under test. Matching looks at ok() first, because value() and error() assert on the
 * wrong state, and then runs the inner matcher with a listener of its own so that its words can
 * follow the value met. PrintTo sits outside error_testing, in the namespace of Result, where
 * GoogleTest finds it by argument-dependent lookup.
 */
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include <gmock/gmock.h>

#include "error/result.hpp"

// GMock matchers on a Result, each explaining a mismatch with the error
// chain or the value it met:
//   EXPECT_THAT(read_file(path), IsOkAndHolds("text"));
//   EXPECT_THAT(co_await lock(), FailsWith<Busy>());
//   EXPECT_THAT(result, FailsWith<CommandFailure>(Field(&CommandFailure::code, 5)));
namespace error_testing {

// GMock sets negation when it describes the matcher under Not().
MATCHER(IsOk, negation ? "failed" : "succeeded") {
  if (arg.ok()) return true;
  *result_listener << "which failed: " << arg.error().chain();
  return false;
}

// ResultRef is a const Result<T>&, as the conversion in IsOkAndHoldsMatcher makes it. Status does
// not fit here, since its value_type is void and const void& is no type; IsOk covers it.
template <class ResultRef>
class IsOkAndHoldsImpl : public ::testing::MatcherInterface<ResultRef> {
 public:
  using Value = typename std::remove_cvref_t<ResultRef>::value_type;

  // SafeMatcherCast accepts a plain value as well as a matcher, so "text" becomes an equality
  // matcher on const std::string&.
  template <class InnerMatcher>
  explicit IsOkAndHoldsImpl(InnerMatcher&& inner)
      : inner_(::testing::SafeMatcherCast<const Value&>(std::forward<InnerMatcher>(inner))) {}

  void DescribeTo(std::ostream* os) const override {
    *os << "succeeded with a value that ";
    inner_.DescribeTo(os);
  }
  // A failed Result does not match either, so the negation has to name both cases.
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "failed or holds a value that ";
    inner_.DescribeNegationTo(os);
  }
  bool MatchAndExplain(ResultRef result, ::testing::MatchResultListener* listener) const override {
    if (!result.ok()) {
      *listener << "which failed: " << result.error().chain();
      return false;
    }
    ::testing::StringMatchResultListener inner_listener;
    const bool matches = inner_.MatchAndExplain(*result, &inner_listener);
    *listener << "which holds " << ::testing::PrintToString(*result);
    // An equality matcher explains nothing, so the comma is written only when there is text to
    // follow it.
    if (!inner_listener.str().empty()) *listener << ", " << inner_listener.str();
    return matches;
  }

 private:
  const ::testing::Matcher<const Value&> inner_;
};

template <class InnerMatcher>
class IsOkAndHoldsMatcher {
 public:
  explicit IsOkAndHoldsMatcher(InnerMatcher inner) : inner_(std::move(inner)) {}

  // The Result type becomes known only at this conversion. inner_ is copied, so one object can be
  // converted for several types; the Matcher owns the new implementation.
  template <class R>
  operator ::testing::Matcher<R>() const {  // NOLINT: converts like GMock's own matchers
    return ::testing::Matcher<R>(new IsOkAndHoldsImpl<const std::remove_cvref_t<R>&>(inner_));
  }

 private:
  InnerMatcher inner_;
};

// A successful Result whose value matches `inner` (a value or a matcher).
template <class InnerMatcher>
IsOkAndHoldsMatcher<std::decay_t<InnerMatcher>> IsOkAndHolds(InnerMatcher&& inner) {
  // Decaying stores an array such as "text" as a const char* and a matcher by value, so no
  // reference to the argument is kept.
  return IsOkAndHoldsMatcher<std::decay_t<InnerMatcher>>(std::forward<InnerMatcher>(inner));
}

// MatchAndExplain is a template, so one object serves a Result of any value type, Status included.
template <class Payload>
class FailsWithImpl {
 public:
  explicit FailsWithImpl(::testing::Matcher<const Payload&> payload) : payload_(std::move(payload)) {}

  template <class R>
  bool MatchAndExplain(const R& result, ::testing::MatchResultListener* listener) const {
    if (result.ok()) {
      *listener << "which succeeded";
      return false;
    }
    // Only the newest Payload is tested; an older one of the same type is not tried when this one
    // mismatches.
    const Payload* found = result.error().template find<Payload>();
    if (found == nullptr) {
      *listener << "which failed without a " << payload_name() << ": " << result.error().chain();
      return false;
    }
    ::testing::StringMatchResultListener inner_listener;
    const bool matches = payload_.MatchAndExplain(*found, &inner_listener);
    *listener << "which failed with " << ::testing::PrintToString(*found);
    if (!inner_listener.str().empty()) *listener << ", " << inner_listener.str();
    *listener << ": " << result.error().chain();
    return matches;
  }
  void DescribeTo(std::ostream* os) const {
    *os << "failed with a " << payload_name() << " that ";
    payload_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "succeeded or failed without a " << payload_name() << " that ";
    // The positive description is right here: "without a" already negates the whole phrase.
    payload_.DescribeTo(os);
  }

 private:
  static std::string payload_name() { return ::testing::internal::GetTypeName<Payload>(); }

  ::testing::Matcher<const Payload&> payload_;
};

// A failed Result whose error carries a Payload anywhere in its chain.
template <class Payload>
::testing::PolymorphicMatcher<FailsWithImpl<Payload>> FailsWith() {
  // A<const Payload&>() matches every value, so only the presence of the payload counts.
  return ::testing::MakePolymorphicMatcher(FailsWithImpl<Payload>(::testing::A<const Payload&>()));
}

// The same, with the payload matching `payload` (a value or a matcher).
template <class Payload, class PayloadMatcher>
::testing::PolymorphicMatcher<FailsWithImpl<Payload>> FailsWith(PayloadMatcher&& payload) {
  return ::testing::MakePolymorphicMatcher(
      FailsWithImpl<Payload>(::testing::SafeMatcherCast<const Payload&>(std::forward<PayloadMatcher>(payload))));
}

}  // namespace error_testing

// Failure messages print a Result as its value or its error chain.
template <class T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  if (!result.ok()) {
    *os << "error: " << result.error().chain();
    return;
  }
  // Status has no operator*, so the value branch must be discarded at compile time.
  if constexpr (std::is_void_v<T>) {
    *os << "ok";
  } else {
    *os << "ok: " << ::testing::PrintToString(*result);
  }
}
