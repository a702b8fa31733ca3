/*
 * Tests Mutex and Semaphore for arrival order, handover and cancellation. Coroutines compete for
 * them inside block_on(), while Order notes who got in and is read once the run has ended. The
 * arrival-order and handover tests use one worker, where a task runs undisturbed until it
 * suspends; the counter test uses four so that tasks can really overlap. Many tests end by trying
 * the lock or counting permits, which shows that nothing was left held.
 */
#include "runtime/mutex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <mutex>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using testing::eventually;
using testing::make_runtime;

// Records the order in which tasks got the lock.
struct Order {
  // A plain std::mutex, so the record does not depend on the locks under test.
  std::mutex mutex;
  std::vector<int> seen;
  void add(int i) {
    std::lock_guard lock(mutex);
    seen.push_back(i);
  }
  // Returns a copy, so the caller can inspect it without holding the mutex.
  std::vector<int> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST(MutexTest, WaitersGetTheLockInArrivalOrder) {
  // One worker runs the lockers in the order they were spawned, so each
  // parks before the next arrives.
  auto rt = make_runtime(1);
  Mutex mutex;
  Order order;
  // The lambda is called on the spot and block_on() gets its Task. The closure holding the
  // captures is a temporary that lasts until the whole statement ends, which is after block_on()
  // has returned.
  rt.handle().block_on([&]() -> Task<void> {
    // Held while the lockers are spawned, so that all five have to queue.
    auto held = co_await mutex.lock();
    std::vector<TaskHandle<void>> lockers;
    for (int i = 0; i < 5; ++i) {
      lockers.push_back(spawn_owned([&mutex, &order, i]() -> Task<void> {
        auto guard = co_await mutex.lock();
        order.add(i);
        // Suspends with the guard still held, giving other tasks a turn while the lock is taken.
        co_await yield_now();
      }));
      co_await sleep(1ms);
    }
    held.unlock();
    // The lock went straight to the first waiter: nobody can barge in.
    EXPECT_FALSE(mutex.try_lock().has_value());
    for (auto& locker : lockers) QN_EXPECT_OK((co_await locker.join()));
  }());
  EXPECT_THAT(order.get(), ::testing::ElementsAre(0, 1, 2, 3, 4));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Process-wide locks are built at compile time, before any runtime exists.
constinit Mutex process_wide_lock;

TEST(MutexTest, TryLockFailsWhileHeldAndGuardUnlocksOnDrop) {
  auto rt = make_runtime(2);
  Mutex& mutex = process_wide_lock;
  rt.handle().block_on([&]() -> Task<void> {
    {
      auto guard = mutex.try_lock();
      CO_ASSERT_TRUE(guard.has_value());
      EXPECT_FALSE(mutex.try_lock().has_value());
    }
    // The first guard was dropped at the brace above; without that unlock this wait would never
    // end.
    auto again = co_await mutex.lock();
    EXPECT_FALSE(mutex.try_lock().has_value());
  }());
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(MutexTest, CancelledWaiterLeavesTheQueueWithoutTheLock) {
  auto rt = make_runtime(2);
  Mutex mutex;
  Order order;
  rt.handle().block_on([&]() -> Task<void> {
    auto held = co_await mutex.lock();
    auto cancelled = spawn_owned([&]() -> Task<void> {
      auto guard = co_await mutex.lock();
      order.add(1);
    });
    // Gives the first waiter time to queue; the same pause after the next spawn puts that task
    // behind it, so the entry to be cancelled sits at the head.
    co_await sleep(2ms);
    auto next = spawn_owned([&]() -> Task<void> {
      auto guard = co_await mutex.lock();
      order.add(2);
    });
    co_await sleep(2ms);
    cancelled.abort();
    auto result = co_await cancelled.join();
    EXPECT_THAT(result, error_testing::FailsWith<Cancelled>());
    // If the cancelled entry were still at the head, the lock would go to it and next would never
    // finish.
    held.unlock();
    QN_EXPECT_OK((co_await next.join()));
  }());
  EXPECT_THAT(order.get(), ::testing::ElementsAre(2));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(MutexTest, WaiterCancelledAsTheLockReachesItUnlocksAgain) {
  auto rt = make_runtime(1);
  Mutex mutex;
  rt.handle().block_on([&]() -> Task<void> {
    // The optional lets the other coroutine release the lock at a chosen moment through reset().
    auto held = std::optional(co_await mutex.lock());
    // The right side hands the lock over and wins the race in the same
    // turn, so the left side is cancelled after it was given the lock.
    auto winner = co_await (mutex.lock() || [&]() -> Task<void> {
      // Gives the left side a turn to park, so that the release finds it waiting.
      co_await yield_now();
      held.reset();
    }());
    // Index 1 is the right side. The left side's guard is not in winner, so the lock is free only
    // if the cancelled lock() released it.
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_TRUE(mutex.try_lock().has_value());
  }());
}

TEST(MutexTest, ExcludesAcrossWorkerThreads) {
  auto rt = make_runtime(4);
  Mutex mutex;
  long counter = 0;
  rt.handle().block_on([&]() -> Task<void> {
    std::vector<TaskHandle<void>> tasks;
    for (int t = 0; t < 16; ++t) {
      tasks.push_back(spawn_owned([&]() -> Task<void> {
        for (int i = 0; i < 200; ++i) {
          auto guard = co_await mutex.lock();
          // Read and write are separate steps, with a yield between them at i = 0, 16 and so on up
          // to 192. Tasks that overlapped here would overwrite each other's increments and leave
          // the total below 3200.
          long seen = counter;
          if (i % 16 == 0) co_await yield_now();
          counter = seen + 1;
        }
      }));
    }
    for (auto& task : tasks) QN_EXPECT_OK((co_await task.join()));
  }());
  EXPECT_EQ(counter, 16 * 200);
}

TEST(SemaphoreTest, PermitsAreCountedAndHandedOutInOrder) {
  auto rt = make_runtime(1);
  Semaphore semaphore(2);
  Order order;
  rt.handle().block_on([&]() -> Task<void> {
    // a and b take both permits, so the next try_acquire() finds a count of zero.
    auto a = co_await semaphore.acquire();
    auto b = semaphore.try_acquire();
    CO_ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(semaphore.try_acquire().has_value());
    std::vector<TaskHandle<void>> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.push_back(spawn_owned([&, i]() -> Task<void> {
        auto permit = co_await semaphore.acquire();
        order.add(i);
        co_await sleep(1ms);
      }));
      co_await sleep(1ms);
    }
    // The two released permits go to waiters 0 and 1; waiter 2 gets its own once one of those has
    // finished its sleep.
    a.release();
    b->release();
    for (auto& w : waiters) QN_EXPECT_OK((co_await w.join()));
    // a and b are already empty, so only the waiters' permits came back last: the count is 2
    // again. Nobody is queued, so add_permits(1) raises it to 3.
    EXPECT_EQ(semaphore.available_permits(), 2u);
    semaphore.add_permits(1);
    EXPECT_EQ(semaphore.available_permits(), 3u);
  }());
  EXPECT_THAT(order.get(), ::testing::ElementsAre(0, 1, 2));
}

TEST(SemaphoreTest, PermitReachingACancelledWaiterIsNotLost) {
  auto rt = make_runtime(1);
  Semaphore semaphore(1);
  rt.handle().block_on([&]() -> Task<void> {
    auto held = std::optional(co_await semaphore.acquire());
    auto winner = co_await (semaphore.acquire() || [&]() -> Task<void> {
      co_await yield_now();
      // The permit goes straight to the parked acquire() and the count stays 0; it reaches 1 only
      // when the cancelled acquire() gives the permit back.
      held.reset();
    }());
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_EQ(semaphore.available_permits(), 1u);
  }());
}

}  // namespace
}  // namespace runtime
