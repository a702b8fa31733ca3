/*
 * Pins down how a layered record behaves: edits build a draft beside the committed record, and
 * apply or discard settles it. The synchronous tests compare shared pointers as well as contents,
 * so they also notice a needless copy. Several asynchronous ones park a change at a Gate, act on
 * the layer meanwhile, then open the gate and drive the io_context again with run_ready(). A last
 * test runs many changes on several threads.
 */
#include "draft/draft.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draft/tests/async_support.hpp"
#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"

namespace {

struct Settings {
  static constexpr std::string_view kDraftLayerName = "test::Settings";
  std::string name = "first";
  std::vector<int> ports{7897};
};

using Layer = Draft<Settings>;

TEST(DraftTest, NewLayerShowsTheSameRecordAsLatestAndCommitted) {
  Layer layer(Settings{});
  // Compares the pointers, so two equal copies would not pass.
  EXPECT_EQ(layer.latest(), layer.committed());
  EXPECT_EQ(layer.latest()->name, "first");
}

TEST(DraftTest, DraftIsSeenByLatestOnlyUntilApplied) {
  Layer layer(Settings{});
  layer.edit_draft([](Settings& s) { s.name = "second"; });
  EXPECT_EQ(layer.latest()->name, "second");
  EXPECT_EQ(layer.committed()->name, "first");
  layer.apply();
  EXPECT_EQ(layer.latest()->name, "second");
  EXPECT_EQ(layer.committed()->name, "second");
  EXPECT_EQ(layer.latest(), layer.committed());
}

TEST(DraftTest, DiscardKeepsCommittedValue) {
  Layer layer(Settings{});
  auto before = layer.committed();
  layer.edit_draft([](Settings& s) { s.ports.push_back(1); });
  layer.discard();
  EXPECT_EQ(layer.latest(), before);
  EXPECT_EQ(layer.committed(), before);
  EXPECT_EQ(before->ports, std::vector<int>{7897});
}

TEST(DraftTest, SnapshotsKeepTheirContentsAcrossEditAndApply) {
  Layer layer(Settings{});
  // Each snapshot is held while the record moves on, so an edit that wrote into a shared record
  // would show up in one of them.
  auto committed = layer.committed();
  layer.edit_draft([](Settings& s) { s.name = "second"; });
  auto draft = layer.latest();
  layer.edit_draft([](Settings& s) { s.name = "third"; });
  layer.apply();
  layer.edit_draft([](Settings& s) { s.name = "fourth"; });
  EXPECT_EQ(committed->name, "first");
  EXPECT_EQ(draft->name, "second");
  EXPECT_EQ(layer.committed()->name, "third");
  EXPECT_EQ(layer.latest()->name, "fourth");
}

TEST(DraftTest, RepeatedEditsChangeAnUnsharedDraftInPlace) {
  Layer layer(Settings{});
  layer.edit_draft([](Settings& s) { s.name = "a"; });
  // A raw pointer adds no owner. Were a shared pointer held here, the next edit would have to
  // leave this draft untouched, as the snapshot test above shows.
  const Settings* first = layer.latest().get();
  layer.edit_draft([](Settings& s) { s.name = "b"; });
  EXPECT_EQ(layer.latest().get(), first);
}

TEST(DraftTest, EditReturnsWhatTheChangeReturns) {
  Layer layer(Settings{});
  int size = layer.edit_draft([](Settings& s) {
    s.ports.push_back(7898);
    return static_cast<int>(s.ports.size());
  });
  EXPECT_EQ(size, 2);
}

TEST(DraftTest, ThrowingChangeLeavesNoDraft) {
  Layer layer(Settings{});
  layer.edit_draft([](Settings& s) { s.name = "pending"; });
  EXPECT_THROW(layer.edit_draft([](Settings& s) {
    s.name = "half";
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  // The draft from the first edit is gone too: a failed change drops all pending work, not just
  // its own.
  EXPECT_EQ(layer.latest(), layer.committed());
  EXPECT_EQ(layer.committed()->name, "first");
}

TEST(DraftTest, ApplyWithoutDraftKeepsCommittedIdentity) {
  Layer layer(Settings{});
  auto before = layer.committed();
  layer.apply();
  EXPECT_EQ(layer.committed(), before);
}

TEST(DraftTest, HandlesShareOneLayer) {
  Layer layer(Settings{});
  Layer copy = layer;
  copy.edit_draft([](Settings& s) { s.name = "shared"; });
  EXPECT_EQ(layer.latest()->name, "shared");
  EXPECT_EQ(layer.layer_name(), "test::Settings");
}

struct DeepCopyCounting {
  int copies = 0;
  std::shared_ptr<DeepCopyCounting> clone_into_arc() const {
    auto copy = std::make_shared<DeepCopyCounting>(*this);
    // Only this function raises the count, so a draft made by the plain copy constructor would
    // still show 0.
    ++copy->copies;
    return copy;
  }
};

TEST(DraftTest, RecordsWithTheirOwnDeepCopyAreCopiedWithIt) {
  Draft<DeepCopyCounting> layer(DeepCopyCounting{});
  layer.edit_draft([](DeepCopyCounting&) {});
  EXPECT_EQ(layer.latest()->copies, 1);
  EXPECT_EQ(layer.committed()->copies, 0);
}

class ModifyCommittedTest : public ::testing::Test {
 protected:
  asio::io_context io;
  Layer layer{Settings{}};
  Gate gate{io};

  // Renames the committed record after the gate opens. The change is a named
  // local: g++ 12 moves temporaries of a co_await expression bytewise.
  asio::awaitable<void> rename_after_gate(std::string name, Status* out) {
    auto rename = [&, name](Settings& s) -> asio::awaitable<Status> {
      co_await gate.wait();
      s.name = name;
      co_return Status{};
    };
    *out = co_await layer.modify_committed(std::move(rename));
  }
};

TEST_F(ModifyCommittedTest, InstallsTheChangedCopy) {
  // Starts as an error, so a task that never finished cannot pass for a success.
  Status status = Error("not run");
  spawn(io, rename_after_gate("changed", &status));
  run_ready(io);
  EXPECT_EQ(layer.committed()->name, "first");
  gate.open();
  run_ready(io);
  QN_ASSERT_OK(status) << status.error().chain();
  EXPECT_EQ(layer.committed()->name, "changed");
}

TEST_F(ModifyCommittedTest, ConflictsWhenADraftIsAppliedMeanwhile) {
  Status status;
  spawn(io, rename_after_gate("lost", &status));
  // Runs the change as far as the gate, so what follows falls in the middle of it.
  run_ready(io);
  layer.edit_draft([](Settings& s) { s.name = "applied"; });
  // Replaces the committed record while the change is parked, so its copy is based on a record no
  // longer in place.
  layer.apply();
  gate.open();
  run_ready(io);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(fmt::format("{}", status.error()),
            "Optimistic lock failed: Committed data has changed during async operation");
  EXPECT_THAT(status, error_testing::FailsWith<OptimisticLockError>());
  EXPECT_EQ(layer.committed()->name, "applied");
}

TEST_F(ModifyCommittedTest, ApplyWithoutDraftMeanwhileIsNoConflict) {
  Status status = Error("not run");
  spawn(io, rename_after_gate("changed", &status));
  run_ready(io);
  // With no draft there is nothing to install and the committed pointer stays the same, so the
  // parked change still finds the record it started from.
  layer.apply();
  gate.open();
  run_ready(io);
  QN_EXPECT_OK(status);
  EXPECT_EQ(layer.committed()->name, "changed");
}

TEST_F(ModifyCommittedTest, KeepsAnOpenDraft) {
  layer.edit_draft([](Settings& s) { s.name = "draft"; });
  Status status = Error("not run");
  spawn(io, rename_after_gate("changed", &status));
  // Opened before the task first runs, so Gate::wait() returns without suspending.
  gate.open();
  run_ready(io);
  QN_EXPECT_OK(status);
  EXPECT_EQ(layer.committed()->name, "changed");
  // The draft is neither rebased nor dropped; it still hides the new committed value from
  // latest().
  EXPECT_EQ(layer.latest()->name, "draft");
}

TEST_F(ModifyCommittedTest, ErrorOfTheChangeLeavesTheLayerAlone) {
  auto before = layer.committed();
  Status status;
  spawn(io, [&]() -> asio::awaitable<void> {
    status = co_await layer.modify_committed([](Settings& s) -> asio::awaitable<Status> {
      // Goes into the change's own copy, which the error keeps from being installed; the record in
      // before is untouched.
      s.name = "half";
      co_return Error("disk full");
    });
  });
  run_ready(io);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "disk full");
  EXPECT_EQ(layer.committed(), before);
  EXPECT_EQ(before->name, "first");
}

TEST_F(ModifyCommittedTest, ReturnsTheValueOfTheChange) {
  Result<int> result = Error("not run");
  spawn(io, [&]() -> asio::awaitable<void> {
    result = co_await layer.modify_committed([](Settings& s) -> asio::awaitable<Result<int>> {
      s.ports.push_back(9090);
      co_return static_cast<int>(s.ports.size());
    });
  });
  run_ready(io);
  QN_ASSERT_OK(result);
  EXPECT_EQ(*result, 2);
  EXPECT_EQ(layer.committed()->ports, (std::vector<int>{7897, 9090}));
}

TEST_F(ModifyCommittedTest, ChangesOfOneLayerRunOneAfterTheOther) {
  std::vector<std::string> events;
  Gate second_gate(io);
  // Kept as a named local because a coroutine lambda reads its captures through the closure, which
  // must outlive both tasks.
  auto change = [&](std::string name, Gate& g) -> asio::awaitable<void> {
    auto note = [&, name](Settings& s) -> asio::awaitable<Status> {
      events.push_back(name + " starts");
      co_await g.wait();
      // The event count doubles as the port value: one adds 1 and two adds 3, giving 7897, 1, 3.
      s.ports.push_back(static_cast<int>(events.size()));
      events.push_back(name + " ends");
      co_return Status{};
    };
    Status status = co_await layer.modify_committed(std::move(note));
    QN_EXPECT_OK(status);
  };
  spawn(io, change("one", gate));
  spawn(io, change("two", second_gate));
  run_ready(io);
  EXPECT_EQ(events, std::vector<std::string>{"one starts"});
  // Opening the second gate first shows that two is held back by the running change and not by its
  // own gate.
  second_gate.open();
  gate.open();
  run_ready(io);
  EXPECT_EQ(events, (std::vector<std::string>{"one starts", "one ends", "two starts", "two ends"}));
  EXPECT_EQ(layer.committed()->ports.size(), 3u);
}

TEST_F(ModifyCommittedTest, LayerOutlivesTheHandleWhileAChangeRuns) {
  {
    // The handle is gone before the task first runs, so the change itself must keep the layer
    // alive.
    Layer temporary(Settings{});
    spawn(io, temporary.modify_committed([&](Settings& s) -> asio::awaitable<Status> {
      co_await gate.wait();
      s.name = "late";
      co_return Status{};
    }));
  }
  run_ready(io);
  gate.open();
  run_ready(io);
  // The context stops only when no work is left, which shows that the change ran to its end.
  EXPECT_TRUE(io.stopped());
}

}  // namespace

namespace {

TEST(DraftThreadsTest, OptimisticChangesFromManyThreadsAllLand) {
  asio::io_context io;
  Draft<Settings> layer(Settings{});
  constexpr int kChanges = 64;
  std::atomic<int> failures{0};
  for (int i = 0; i < kChanges; ++i) {
    spawn(io, [&]() -> asio::awaitable<void> {
      auto add_port = [](Settings& s) -> asio::awaitable<Status> {
        // Gives up the thread in the middle of the change, so that changes would overlap if the
        // layer let them.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        s.ports.push_back(static_cast<int>(s.ports.size()));
        co_return Status{};
      };
      Status status = co_await layer.modify_committed(std::move(add_port));
      if (!status.ok()) ++failures;
      (void)layer.latest();
    });
  }
  std::vector<std::thread> threads;
  // The threads start after all tasks are queued, since run() returns as soon as it has no work.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // One initial port plus 64 added ones makes 65; a lost update would leave fewer.
  EXPECT_EQ(layer.committed()->ports.size(), static_cast<std::size_t>(kChanges + 1));
}

}  // namespace
