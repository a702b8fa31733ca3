/*
 * Exercises the mpsc, oneshot and watch channels for delivery order, closing and cancelled waits.
 * Most tests drive one coroutine through block_on() on a two-worker runtime, so both ends may run
 * on different threads; the two that send to a dropped receiver need no runtime. A timeout of a
 * few milliseconds shows that a wait had nothing to report, and one of a second keeps a missed
 * wake-up from hanging the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/testing/coroutine_asserts.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/timeout.hpp"
#include "runtime/watch.hpp"

namespace runtime {
namespace {

using namespace std::chrono_literals;
using testing::make_runtime;

TEST(MpscTest, ValuesArriveInOrderAndEndWithTheLastSender) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = mpsc::unbounded<int>();
    // The producer takes the only sender with it, and its copy dies with the coroutine. A live
    // sender left in the outer body would keep the recv() loop below waiting forever.
    auto producer = spawn_owned([tx = std::move(tx)]() -> Task<void> {
      auto other = tx;
      for (int i = 0; i < 100; ++i) {
        // Even values go through tx and odd ones through its copy, so the order has to hold across
        // senders.
        QN_EXPECT_OK((i % 2 == 0 ? tx : other).send(i));
        // Yields after 0, 10, 20 and so on, so receiving can overlap with sending.
        if (i % 10 == 0) co_await yield_now();
      }
    });
    std::vector<int> got;
    while (auto value = co_await rx.recv()) got.push_back(*value);
    EXPECT_EQ(got.size(), 100u);
    for (int i = 0; i < static_cast<int>(got.size()); ++i) EXPECT_EQ(got[i], i);
    QN_EXPECT_OK((co_await producer.join()));
  });
}

TEST(MpscTest, SendFailsOnceTheReceiverIsGone) {
  // Moving rx into the inner scope destroys the receiver at the closing brace, before the send.
  auto [tx, rx] = mpsc::unbounded<std::string>();
  { auto gone = std::move(rx); }
  auto sent = tx.send("late");
  ASSERT_FALSE(sent.ok());
  EXPECT_THAT(sent, error_testing::FailsWith<Closed>());
  EXPECT_EQ(sent.error().message(), "channel closed");
}

TEST(MpscTest, CancelledReceiveLosesNoValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = mpsc::unbounded<int>();
    // The timeout cancels a recv() on an empty channel; the 9 sent afterwards must reach the next
    // recv(), not the abandoned one.
    auto none = co_await timeout(5ms, rx.recv());
    EXPECT_THAT(none, error_testing::FailsWith<TimedOut>());
    QN_EXPECT_OK(tx.send(9));
    auto value = co_await rx.recv();
    EXPECT_EQ(value, std::optional<int>(9));
  });
}

TEST(OneshotTest, DeliversTheValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = oneshot::channel<std::unique_ptr<int>>();
    // mutable lets the body move tx out of the capture, since send() is called on an rvalue.
    spawn([tx = std::move(tx)]() mutable -> Task<void> {
      co_await sleep(1ms);
      QN_EXPECT_OK(std::move(tx).send(std::make_unique<int>(5)));
    });
    auto value = co_await rx.receive();
    CO_ASSERT_OK(value);
    // The first star opens the result and the second the unique_ptr.
    EXPECT_EQ(**value, 5);
  });
}

TEST(OneshotTest, DroppedSenderReleasesTheReceiver) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = oneshot::channel<int>();
    auto dropper = spawn_owned([tx = std::move(tx)]() mutable -> Task<void> {
      // The pause gives the receiver time to start waiting, so that the drop has to wake it.
      co_await sleep(2ms);
      auto gone = std::move(tx);
    });
    auto value = co_await timeout(1s, rx.receive());
    CO_ASSERT_FALSE(value.ok());
    EXPECT_THAT(value, error_testing::FailsWith<Closed>());
  });
}

TEST(OneshotTest, SendFailsWhenTheReceiverIsGone) {
  auto [tx, rx] = oneshot::channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(std::move(tx).send(1).ok());
}

TEST(WatchTest, ValueCurrentAtSubscriptionDoesNotCountAsNew) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    watch::Sender<int> tx(1);
    // Published before subscribe(), so the receiver starts with 2 as already seen: changed() times
    // out although borrow() returns 2.
    tx.send(2);
    auto rx = tx.subscribe();
    auto nothing = co_await timeout(5ms, rx.changed());
    EXPECT_THAT(nothing, error_testing::FailsWith<TimedOut>());
    EXPECT_EQ(rx.borrow(), 2);
  });
}

TEST(WatchTest, ValuesPublishedMeanwhileCollapseToTheLatest) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = watch::channel<int>(0);
    tx.send(1);
    tx.send(2);
    tx.send(3);
    // One changed() covers all three sends; once 3 has been read, the second wait has nothing left
    // to report.
    QN_EXPECT_OK((co_await timeout(1s, rx.changed())));
    EXPECT_EQ(rx.borrow_and_update(), 3);
    auto again = co_await timeout(5ms, rx.changed());
    EXPECT_THAT(again, error_testing::FailsWith<TimedOut>());
  });
}

TEST(WatchTest, EveryReceiverSeesTheChange) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    watch::Sender<std::string> tx("a");
    auto first = tx.subscribe();
    // The copy keeps its own record of what it has seen, so the wake-up of first must not use up
    // the change for second.
    auto second = first;
    auto waiting = spawn_owned([&]() -> Task<Status> { co_return co_await first.changed(); });
    co_await sleep(1ms);
    tx.send("b");
    QN_EXPECT_OK((co_await waiting.join()));
    QN_EXPECT_OK((co_await timeout(1s, second.changed())));
    EXPECT_EQ(second.borrow(), "b");
  });
}

TEST(WatchTest, ClosesWhenTheSenderIsGoneAfterTheLastValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto tx = std::make_unique<watch::Sender<int>>(0);
    auto rx = tx->subscribe();
    tx->send(5);
    // The 5 is still unseen when the sender goes: the first changed() has to report it, and only
    // the next one reports Closed.
    tx.reset();
    QN_EXPECT_OK((co_await rx.changed()));
    EXPECT_EQ(rx.borrow_and_update(), 5);
    auto closed = co_await timeout(1s, rx.changed());
    CO_ASSERT_FALSE(closed.ok());
    EXPECT_THAT(closed, error_testing::FailsWith<Closed>());
  });
}

}  // namespace
}  // namespace runtime
