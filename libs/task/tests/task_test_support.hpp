#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace task::testing {

using namespace std::chrono_literals;

inline runtime::Runtime make_runtime() {
  auto built = runtime::Runtime::build({.logical_processors = 2});
  if (!built) throw std::runtime_error(built.error().chain());
  return std::move(built).value();
}

// A list filled from tasks and read by the test.
template <class T>
class Recorded {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> get() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  size_t size() const { return get().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

struct UnwindFlag {
  std::atomic<bool>* flag;
  ~UnwindFlag() { flag->store(true); }
};

template <class F>
runtime::Task<void> eventually(F condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) co_await runtime::sleep(1ms);
  EXPECT_TRUE(condition());
}

}  // namespace task::testing

#define CO_ASSERT_TRUE(cond)               \
  do {                                     \
    if (!(cond)) {                         \
      ADD_FAILURE() << "expected: " #cond; \
      co_return;                           \
    }                                      \
  } while (0)
