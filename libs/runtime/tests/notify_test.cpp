#include "runtime/notify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <mutex>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/timeout.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using testing::make_runtime;

constinit Notify process_wide_notify;

TEST(NotifyTest, NotificationWithoutWaiterIsKeptAsOnePermit) {
  auto rt = make_runtime(2);
  Notify& notify = process_wide_notify;
  rt.handle().block_on([&]() -> Task<void> {
    notify.notify_one();
    notify.notify_one();
    QN_EXPECT_OK((co_await timeout(1s, notify.notified())));
    // Only one permit was kept.
    auto second = co_await timeout(10ms, notify.notified());
    EXPECT_THAT(second, error_testing::FailsWith<TimedOut>());
  });
}

TEST(NotifyTest, WakesWaitersOneAtATimeInArrivalOrder) {
  auto rt = make_runtime(1);
  Notify notify;
  std::mutex mutex;
  std::vector<int> woken;
  rt.handle().block_on([&]() -> Task<void> {
    std::vector<TaskHandle<void>> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.push_back(spawn_owned([&, i]() -> Task<void> {
        co_await notify.notified();
        std::lock_guard lock(mutex);
        woken.push_back(i);
      }));
      co_await sleep(1ms);
    }
    for (int i = 0; i < 3; ++i) {
      notify.notify_one();
      co_await sleep(2ms);
      std::lock_guard lock(mutex);
      EXPECT_EQ(woken.size(), static_cast<size_t>(i + 1));
    }
    for (auto& w : waiters) QN_EXPECT_OK((co_await w.join()));
  });
  EXPECT_THAT(woken, ::testing::ElementsAre(0, 1, 2));
}

TEST(NotifyTest, CancelledWaiterDoesNotSwallowTheNextNotification) {
  auto rt = make_runtime(2);
  Notify notify;
  rt.handle().block_on([&]() -> Task<void> {
    auto gone = co_await timeout(5ms, notify.notified());
    EXPECT_THAT(gone, error_testing::FailsWith<TimedOut>());
    notify.notify_one();
    QN_EXPECT_OK((co_await timeout(1s, notify.notified())));
  });
}

TEST(NotifyTest, PermitHandedToAWaiterCancelledAtThatMomentIsNotLost) {
  auto rt = make_runtime(1);
  Notify notify;
  rt.handle().block_on([&]() -> Task<void> {
    // The right side notifies the parked left side and wins the race in the
    // same turn: the left side is cancelled after it was given the permit,
    // and must hand it back.
    auto winner = co_await (notify.notified() || [&]() -> Task<void> {
      co_await yield_now();
      notify.notify_one();
    }());
    EXPECT_EQ(winner.index(), 1u);
    QN_EXPECT_OK((co_await timeout(10ms, notify.notified())));
  });
}

TEST(NotifyTest, PermitHandedToACancelledWaiterGoesToTheNextWaiter) {
  auto rt = make_runtime(1);
  Notify notify;
  rt.handle().block_on([&]() -> Task<void> {
    auto next = spawn_owned([&]() -> Task<void> { co_await notify.notified(); });
    co_await sleep(1ms);
    // `next` parked first, so the permit from the right side goes to it; the
    // left side is parked behind it and is simply removed.
    auto winner = co_await (notify.notified() || [&]() -> Task<void> {
      co_await yield_now();
      notify.notify_one();
    }());
    EXPECT_EQ(winner.index(), 1u);
    QN_EXPECT_OK((co_await timeout(1s, next.join())));
  });
}

}  // namespace
}  // namespace runtime
