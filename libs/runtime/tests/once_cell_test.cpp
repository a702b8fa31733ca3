/*
 * Checks that a OnceCell runs one loader for concurrent callers, hands out a pointer to the stored
 * value, and stays empty while a load is pending or after it fails. The tests drive get_or_init or
 * get_or_try_init through block_on and compare what callers receive with what get() returns. Where
 * the number of loads matters, loaders bump an atomic counter, since callers may run on different
 * workers.
 */
#include "runtime/once_cell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "error/testing/result_matchers.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_runtime;

// Like a process-wide holder: built at compile time.
constinit OnceCell<int> process_wide_cell;

TEST(OnceCellTest, ConcurrentCallersShareOneLoad) {
  auto rt = make_runtime(4);
  OnceCell<int> cell;
  std::atomic<int> loads{0};
  rt.handle().block_on([&]() -> Task<void> {
    std::vector<TaskHandle<const int*>> callers;
    for (int i = 0; i < 8; ++i) {
      callers.push_back(spawn_owned([&]() -> Task<const int*> {
        co_return co_await cell.get_or_init([&]() -> Task<int> {
          ++loads;
          // Keeps the first load unfinished long enough for the other seven callers to arrive and
          // wait for it.
          co_await sleep(5ms);
          co_return 11;
        });
      }));
    }
    for (auto& caller : callers) {
      auto value = co_await caller.join();
      CO_ASSERT_OK(value);
      EXPECT_EQ(**value, 11);
      // Equal pointers, not just equal values, show that callers share the stored object instead
      // of getting copies.
      EXPECT_EQ(*value, cell.get());
    }
  });
  EXPECT_EQ(loads.load(), 1);
}

TEST(OnceCellTest, ProcessWideCellNeedsNoStartUpCode) {
  auto rt = make_runtime(2);
  const int* value = rt.handle().block_on(process_wide_cell.get_or_init([]() -> Task<int> { co_return 5; }));
  EXPECT_EQ(*value, 5);
  EXPECT_EQ(process_wide_cell.get(), value);
}

TEST(OnceCellTest, NextWaiterLoadsFromTheStartAfterTheLoaderIsCancelled) {
  auto rt = make_runtime(2);
  OnceCell<int> cell;
  std::atomic<int> loads{0};
  rt.handle().block_on([&]() -> Task<void> {
    auto first = spawn_owned([&]() -> Task<const int*> {
      co_return co_await cell.get_or_init([&]() -> Task<int> {
        ++loads;
        co_await sleep(10s);
        co_return 1;
      });
    });
    // The second caller may start only once the first loader is running; otherwise it could become
    // the loader itself, and the abort would interrupt no load.
    co_await eventually([&] { return loads.load() == 1; });
    auto second = spawn_owned([&]() -> Task<const int*> {
      co_return co_await cell.get_or_init([&]() -> Task<int> {
        ++loads;
        co_return 2;
      });
    });
    co_await sleep(2ms);
    EXPECT_EQ(cell.get(), nullptr);
    first.abort();
    auto stopped = co_await first.join();
    EXPECT_THAT(stopped, error_testing::FailsWith<Cancelled>());
    auto value = co_await second.join();
    CO_ASSERT_OK(value);
    EXPECT_EQ(**value, 2);
  });
  // One count comes from the aborted loader and one from the second caller's, so the 2 above was
  // loaded afresh.
  EXPECT_EQ(loads.load(), 2);
}

TEST(OnceCellTest, FailedLoadLeavesTheCellEmptyForTheNextCaller) {
  auto rt = make_runtime(2);
  OnceCell<int> cell;
  rt.handle().block_on([&]() -> Task<void> {
    auto failed = co_await cell.get_or_try_init([]() -> Task<Result<int>> { co_return Error("no file"); });
    EXPECT_TRUE(!failed.ok() && failed.error().message() == "no file");
    EXPECT_EQ(cell.get(), nullptr);
    auto loaded = co_await cell.get_or_try_init([]() -> Task<Result<int>> { co_return 4; });
    CO_ASSERT_OK(loaded);
    EXPECT_EQ(**loaded, 4);
  });
}

}  // namespace
}  // namespace runtime
