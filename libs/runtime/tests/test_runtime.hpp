#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace runtime::testing {

using namespace std::chrono_literals;

inline Runtime make_runtime(unsigned processors = 4) {
  auto built = Runtime::build({.logical_processors = processors});
  if (!built) throw std::runtime_error(built.error().chain());
  return std::move(built).value();
}

// Sets a flag when destroyed: shows that a cancelled task unwound.
struct UnwindFlag {
  std::atomic<bool>* flag;
  ~UnwindFlag() { flag->store(true); }
};

// Polls until `condition` holds; waits for a state change of another task.
template <class F>
Task<void> eventually(F condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) co_await sleep(1ms);
  EXPECT_TRUE(condition());
}

}  // namespace runtime::testing

// ASSERT_* returns, which a coroutine cannot; these end a Task<void> instead.
#define CO_ASSERT_TRUE(cond)               \
  do {                                     \
    if (!(cond)) {                         \
      ADD_FAILURE() << "expected: " #cond; \
      co_return;                           \
    }                                      \
  } while (0)
#define CO_ASSERT_FALSE(cond) CO_ASSERT_TRUE(!(cond))
