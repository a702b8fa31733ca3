/*
 * Checks for coroutine tests that record a test failure and leave the coroutine at once. They use
 * a plain co_return, so they do not fit a coroutine that returns a value.
 */
#pragma once

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"

// ASSERT_* returns, which a coroutine cannot; these end a Task<void> instead:
//   CO_ASSERT_TRUE(rx.is_closed());   CO_ASSERT_OK(co_await tx.send(1));
#define CO_ASSERT_TRUE(cond)               \
  do {                                     \
    if (!(cond)) {                         \
      ADD_FAILURE() << "expected: " #cond; \
      co_return;                           \
    }                                      \
  } while (0)
// The inner parentheses negate a condition such as a || b as a whole.
#define CO_ASSERT_FALSE(cond) CO_ASSERT_TRUE(!(cond))
// The result expression is evaluated once, in the if initialiser, so it may contain a co_await.
#define CO_ASSERT_OK(result)                                                                  \
  do {                                                                                        \
    if (auto qn_co_assert_ok = ::error_testing::is_ok(#result, (result)); !qn_co_assert_ok) { \
      ADD_FAILURE() << qn_co_assert_ok.message();                                             \
      co_return;                                                                              \
    }                                                                                         \
  } while (0)
