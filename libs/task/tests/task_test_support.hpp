/*
 * Gives the task tests a runtime and a mutex-guarded list that tasks append to while the test
 * polls it.
 */
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/time.hpp"

namespace task::testing {

using namespace std::chrono_literals;
using runtime::testing::eventually;
using runtime::testing::UnwindFlag;

inline runtime::Runtime make_runtime() { return runtime::testing::make_runtime(2); }

// A list filled from tasks and read by the test.
template <class T>
class Recorded {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  // Returns a copy made under the lock, so a matcher can walk it while tasks keep adding.
  std::vector<T> get() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  // Locks and copies the whole list through get(), which suits short test lists.
  size_t size() const { return get().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace task::testing
