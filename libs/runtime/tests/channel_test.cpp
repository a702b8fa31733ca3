#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/tests/test_runtime.hpp"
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
    auto producer = spawn_owned([tx = std::move(tx)]() -> Task<void> {
      auto other = tx;
      for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE((i % 2 == 0 ? tx : other).send(i).ok());
        if (i % 10 == 0) co_await yield_now();
      }
    });
    std::vector<int> got;
    while (auto value = co_await rx.recv()) got.push_back(*value);
    EXPECT_EQ(got.size(), 100u);
    for (int i = 0; i < static_cast<int>(got.size()); ++i) EXPECT_EQ(got[i], i);
    EXPECT_TRUE((co_await producer.join()).ok());
  });
}

TEST(MpscTest, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = mpsc::unbounded<std::string>();
  { auto gone = std::move(rx); }
  auto sent = tx.send("late");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().is<Closed>());
  EXPECT_EQ(sent.error().message(), "channel closed");
}

TEST(MpscTest, CancelledReceiveLosesNoValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = mpsc::unbounded<int>();
    auto none = co_await timeout(5ms, rx.recv());
    EXPECT_TRUE(!none.ok() && none.error().is<TimedOut>());
    EXPECT_TRUE(tx.send(9).ok());
    auto value = co_await rx.recv();
    EXPECT_EQ(value, std::optional<int>(9));
  });
}

TEST(OneshotTest, DeliversTheValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = oneshot::channel<std::unique_ptr<int>>();
    spawn([tx = std::move(tx)]() mutable -> Task<void> {
      co_await sleep(1ms);
      EXPECT_TRUE(std::move(tx).send(std::make_unique<int>(5)).ok());
    });
    auto value = co_await rx.receive();
    CO_ASSERT_TRUE(value.ok());
    EXPECT_EQ(**value, 5);
  });
}

TEST(OneshotTest, DroppedSenderReleasesTheReceiver) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto [tx, rx] = oneshot::channel<int>();
    auto dropper = spawn_owned([tx = std::move(tx)]() mutable -> Task<void> {
      co_await sleep(2ms);
      auto gone = std::move(tx);
    });
    auto value = co_await timeout(1s, rx.receive());
    CO_ASSERT_FALSE(value.ok());
    EXPECT_TRUE(value.error().is<Closed>());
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
    tx.send(2);
    auto rx = tx.subscribe();
    auto nothing = co_await timeout(5ms, rx.changed());
    EXPECT_TRUE(!nothing.ok() && nothing.error().is<TimedOut>());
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
    EXPECT_TRUE((co_await timeout(1s, rx.changed())).ok());
    EXPECT_EQ(rx.borrow_and_update(), 3);
    auto again = co_await timeout(5ms, rx.changed());
    EXPECT_TRUE(!again.ok() && again.error().is<TimedOut>());
  });
}

TEST(WatchTest, EveryReceiverSeesTheChange) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    watch::Sender<std::string> tx("a");
    auto first = tx.subscribe();
    auto second = first;
    auto waiting = spawn_owned([&]() -> Task<Status> { co_return co_await first.changed(); });
    co_await sleep(1ms);
    tx.send("b");
    EXPECT_TRUE((co_await waiting.join()).ok());
    EXPECT_TRUE((co_await timeout(1s, second.changed())).ok());
    EXPECT_EQ(second.borrow(), "b");
  });
}

TEST(WatchTest, ClosesWhenTheSenderIsGoneAfterTheLastValue) {
  auto rt = make_runtime(2);
  rt.handle().block_on([]() -> Task<void> {
    auto tx = std::make_unique<watch::Sender<int>>(0);
    auto rx = tx->subscribe();
    tx->send(5);
    tx.reset();
    EXPECT_TRUE((co_await rx.changed()).ok());
    EXPECT_EQ(rx.borrow_and_update(), 5);
    auto closed = co_await timeout(1s, rx.changed());
    CO_ASSERT_FALSE(closed.ok());
    EXPECT_TRUE(closed.error().is<Closed>());
  });
}

}  // namespace
}  // namespace runtime
