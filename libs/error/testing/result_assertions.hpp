#pragma once

#include <gtest/gtest.h>

#include "error/result.hpp"

// Assertions on a Result that show the whole error chain when it failed,
// where ASSERT_TRUE(r.ok()) would only say "false":
//   QN_ASSERT_OK(read_file(path));
//   QN_EXPECT_OK(co_await save(draft)) << "while saving " << name;
namespace error_testing {

template <class T>
::testing::AssertionResult is_ok(const char* expression, const Result<T>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << result.error().chain();
}

}  // namespace error_testing

#define QN_ASSERT_OK(result) ASSERT_PRED_FORMAT1(::error_testing::is_ok, result)
#define QN_EXPECT_OK(result) EXPECT_PRED_FORMAT1(::error_testing::is_ok, result)
