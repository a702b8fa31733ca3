#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/task.hpp"
#include "runtime/time.hpp"

namespace runtime::testing {

// Polls until `condition` holds, for up to ten seconds so a loaded machine
// does not fail it; waits on the runtime for a state change of another
// task. The test fails if it never holds.
template <class F>
Task<void> eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition() && std::chrono::steady_clock::now() < deadline) co_await sleep(std::chrono::milliseconds(1));
  EXPECT_TRUE(condition());
}

// Polls from a test's own thread until `condition` holds or `limit` has
// passed; whether it held. For work running detached or in another process.
template <class F>
bool holds_within(std::chrono::milliseconds limit, F condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace runtime::testing
