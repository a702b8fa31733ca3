/*
 * Checks that a layer's edit slot admits one holder at a time and serves waiters in order of
 * arrival. Tasks started with hold() note their id in entered and then keep the slot until their
 * Gate opens, so the list shows how far the queue has moved. The tests drive the io_context by
 * hand between steps.
 */
#include <optional>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include "draft/draft.hpp"
#include "draft/tests/async_support.hpp"

namespace {

using namespace boost::asio::experimental::awaitable_operators;

struct Record {
  int value = 0;
};

class EditSlotTest : public ::testing::Test {
 protected:
  asio::io_context io;
  Draft<Record> layer{Record{}};
  std::vector<int> entered;

  // Takes the slot, notes its arrival and keeps the slot until its gate opens.
  asio::awaitable<void> hold(int id, Gate& release) {
    DraftEditGuard guard = co_await layer.wait_edit_slot();
    entered.push_back(id);
    co_await release.wait();
  }
};

TEST_F(EditSlotTest, EndOfAGuardLetsExactlyOneWaiterContinue) {
  Gate first(io), others(io);
  spawn(io, hold(0, first));
  run_ready(io);
  for (int id = 1; id <= 3; ++id) spawn(io, hold(id, others));
  run_ready(io);
  EXPECT_EQ(entered, std::vector<int>{0});
  first.open();
  run_ready(io);
  // The gate of the others is still shut, so waiter 1 now holds the slot while 2 and 3 stay
  // queued.
  EXPECT_EQ(entered, (std::vector<int>{0, 1}));
  others.open();
  run_ready(io);
  EXPECT_EQ(entered, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(EditSlotTest, WaitersContinueInTheOrderTheyCame) {
  Gate first(io);
  std::vector<std::unique_ptr<Gate>> gates;
  for (int i = 0; i < 3; ++i) gates.push_back(std::make_unique<Gate>(io));
  spawn(io, hold(0, first));
  run_ready(io);
  for (int id = 1; id <= 3; ++id) spawn(io, hold(id, *gates[id - 1]));
  run_ready(io);
  first.open();
  for (auto& gate : gates) {
    run_ready(io);
    gate->open();
  }
  run_ready(io);
  EXPECT_EQ(entered, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(io.stopped());
}

TEST_F(EditSlotTest, CancelledWaiterHoldsNoSlotAndLosesNoWakeUp) {
  Gate first(io), second(io);
  spawn(io, hold(0, first));
  run_ready(io);
  bool timed_out = false;
  spawn(io, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(io, std::chrono::milliseconds(1));
    auto outcome = co_await (layer.wait_edit_slot() || timer.async_wait(asio::use_awaitable));
    // Index 1 is the timer, whose completion cancels the wait for the slot.
    timed_out = outcome.index() == 1;
  });
  spawn(io, hold(2, second));
  while (!timed_out) io.run_one();
  first.open();
  run_ready(io);
  // The cancelled waiter came before 2, yet the release still reaches 2.
  EXPECT_EQ(entered, (std::vector<int>{0, 2}));
  second.open();
  run_ready(io);
  EXPECT_TRUE(io.stopped());
}

TEST_F(EditSlotTest, FreeSlotIsTakenWithoutWaiting) {
  std::optional<DraftEditGuard> guard;
  spawn(io, [&]() -> asio::awaitable<void> { guard.emplace(co_await layer.wait_edit_slot()); });
  // A single handler must be enough, so a free slot may not cost an extra pass through the run
  // queue.
  io.run_one();
  EXPECT_TRUE(guard.has_value());
}

}  // namespace
