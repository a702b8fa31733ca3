/*
 * Runs ScheduledTask with plain requests on the real clock and checks when the body runs, with
 * which trigger, and what happens when it throws or the runner is dropped. The tests share one
 * path: request_run writes the slot, the runner takes it at the top of a turn, and the wrapped
 * body and completion hook record into Runs. The last test uses a slot alone, without a runner.
 */
#include "task/scheduled_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <stdexcept>

#include "runtime/runtime_handle.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/runtime_handle.hpp"
#include "task/tests/task_test_support.hpp"

namespace task {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_runtime;
using testing::Recorded;
using testing::UnwindFlag;
using boost::asio::experimental::awaitable_operators::operator||;

using PlainTask = ScheduledTask<PlainRequest, int, int>;

// Captured by reference in the body and the hook, so it has to outlive the runner.
struct Runs {
  Recorded<Trigger> triggers;
  Recorded<std::string> panics;
};

// Builds a runner around an optional body and an optional completion step. Without `next` no new
// periodic deadline is set, so a first deadline leads to at most one run.
PlainTask plain_task(NextPeriodic first, std::shared_ptr<RequestSlot<PlainRequest>> slot, Runs& runs,
                     std::function<runtime::Task<int>(Trigger)> body = nullptr,
                     std::function<void(Schedule<int>&, Trigger, Clock::time_point)> next = nullptr) {
  if (!body) body = [](Trigger) -> runtime::Task<int> { co_return 0; };
  return PlainTask{
      std::move(first),
      std::move(slot),
      0,
      apply_plain_request<int>,
      [&runs, body](Trigger trigger) -> runtime::Task<int> {
        // Recorded before the test's own body starts, so a body that reads triggers.size() already
        // counts its own run: 1 means the first.
        runs.triggers.add(trigger);
        co_return co_await body(trigger);
      },
      [&runs, next](Schedule<int>& schedule, Trigger trigger, const RunOutcome<int>& outcome, Clock::time_point now) {
        if (auto* panic = std::get_if<Panicked>(&outcome)) runs.panics.add(panic->what);
        if (next) next(schedule, trigger, now);
      },
  };
}

TEST(ScheduledTaskTest, DueRequestAndDuePeriodicDeadlineRunOnceAsRequested) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  // Both the request and the periodic deadline are due before the runner starts, so its first turn
  // finds and clears the two together. The request is looked at last and decides the trigger.
  auto past = Clock::now() - 1ms;
  request_run(*slot, past);
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto task = runtime::spawn_owned(plain_task(PeriodicDeadline{past, Trigger::Scheduled}, slot, runs).run());
    co_await eventually([&] { return runs.triggers.size() == 1; });
    // Leaves time for a second run, which would follow if one of the two had stayed set.
    co_await runtime::sleep(20ms);
  });
  EXPECT_THAT(runs.triggers.get(), ::testing::ElementsAre(Trigger::Requested));
}

TEST(ScheduledTaskTest, CompletionHookChainsPeriodicRunsWithTheirTriggers) {
  // The shape of a sync that retries with its attempt number as trigger.
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  auto again = [](Schedule<int>& schedule, Trigger trigger, Clock::time_point now) {
    auto attempt = static_cast<std::uint32_t>(trigger);
    // Starting at 2, the hook sets deadlines for 3 and 4. After 4 it sets none, and as the runner
    // cleared the old deadline before the run, the chain ends there.
    if (attempt < 4) schedule.next_periodic = PeriodicDeadline{now + 1ms, Trigger{attempt + 1}};
  };
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto task =
        runtime::spawn_owned(plain_task(PeriodicDeadline{Clock::now(), Trigger{2}}, slot, runs, nullptr, again).run());
    co_await eventually([&] { return runs.triggers.size() == 3; });
    co_await runtime::sleep(10ms);
  });
  EXPECT_THAT(runs.triggers.get(), ::testing::ElementsAre(Trigger{2}, Trigger{3}, Trigger{4}));
}

TEST(ScheduledTaskTest, RequestWakesTheRunnerBeforeAFarDeadline) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto task =
        runtime::spawn_owned(plain_task(PeriodicDeadline{Clock::now() + 1h, Trigger::Scheduled}, slot, runs).run());
    // Gives the runner time to park on the one-hour sleep, so that the request has to wake it.
    co_await runtime::sleep(2ms);
    request_run(*slot, Clock::now());
    co_await eventually([&] { return runs.triggers.size() == 1; });
  });
  EXPECT_THAT(runs.triggers.get(), ::testing::ElementsAre(Trigger::Requested));
}

TEST(ScheduledTaskTest, UnscheduledRunnerOnlyWaitsForRequests) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  rt.handle().block_on([&]() -> runtime::Task<void> {
    auto task = runtime::spawn_owned(plain_task(Unscheduled{}, slot, runs).run());
    co_await runtime::sleep(10ms);
    // Unscheduled gives no deadline, so the runner is waiting on the slot's wake-up alone.
    EXPECT_EQ(runs.triggers.size(), 0u);
    // Slightly in the future, so the runner first wakes to take the request and then sleeps until
    // its instant.
    request_run(*slot, Clock::now() + 2ms);
    co_await eventually([&] { return runs.triggers.size() == 1; });
  });
}

TEST(ScheduledTaskTest, RequestDuringARunWaitsForTheNextTurn) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  runtime::Notify release;
  auto body = [&](Trigger) -> runtime::Task<int> {
    // Holds just the first run open; the second sees a size of 2 and returns at once.
    if (runs.triggers.size() == 1) co_await release.notified();
    co_return 0;
  };
  rt.handle().block_on([&]() -> runtime::Task<void> {
    request_run(*slot, Clock::now());
    auto task = runtime::spawn_owned(plain_task(NoPeriodicRun{}, slot, runs, body).run());
    co_await eventually([&] { return runs.triggers.size() == 1; });
    // Arrives while the first body is held. The runner reads the slot only between runs, so the
    // request stays there.
    request_run(*slot, Clock::now());
    co_await runtime::sleep(5ms);
    // Still one run, which shows that bodies do not overlap.
    EXPECT_EQ(runs.triggers.size(), 1u);
    release.notify_one();
    co_await eventually([&] { return runs.triggers.size() == 2; });
  });
}

TEST(ScheduledTaskTest, PanickingBodyReachesTheHookAndTheRunnerGoesOn) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  auto body = [&](Trigger) -> runtime::Task<int> {
    // Throws on the first run only, so the second can show that the runner survived.
    if (runs.triggers.size() == 1) throw std::runtime_error("sync exploded");
    co_return 1;
  };
  rt.handle().block_on([&]() -> runtime::Task<void> {
    request_run(*slot, Clock::now());
    auto task = runtime::spawn_owned(plain_task(NoPeriodicRun{}, slot, runs, body).run());
    // Once the panic is recorded, the hook has been reached and the next request belongs to a new
    // turn.
    co_await eventually([&] { return runs.panics.size() == 1; });
    request_run(*slot, Clock::now());
    co_await eventually([&] { return runs.triggers.size() == 2; });
  });
  EXPECT_THAT(runs.panics.get(), ::testing::ElementsAre("sync exploded"));
}

TEST(ScheduledTaskTest, DroppingTheRunnerDropsTheRunningBody) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  std::atomic<bool> unwound{false};
  auto body = [&](Trigger) -> runtime::Task<int> {
    UnwindFlag flag{&unwound};
    co_await runtime::sleep(10s);
    co_return 0;
  };
  rt.handle().block_on([&]() -> runtime::Task<void> {
    request_run(*slot, Clock::now());
    {
      // The owned handle ends with this block while the body is still in its ten-second sleep,
      // which cancels the runner and the body with it.
      auto task = runtime::spawn_owned(plain_task(NoPeriodicRun{}, slot, runs, body).run());
      co_await eventually([&] { return runs.triggers.size() == 1; });
    }
    co_await eventually([&] { return unwound.load(); });
  });
  // Cancellation is rethrown by the runner instead of becoming a Panicked outcome, so the hook is
  // not called for it.
  EXPECT_TRUE(runs.panics.get().empty());
}

TEST(ScheduledTaskTest, AbortedRunnerWaitingForItsDeadlineEndsAsCancelled) {
  auto rt = make_runtime();
  Runs runs;
  auto slot = std::make_shared<RequestSlot<PlainRequest>>();
  // An hour ahead, so the runner is surely still waiting when it is aborted.
  request_run(*slot, Clock::now() + 1h);
  auto task = rt.handle().spawn_owned(plain_task(NoPeriodicRun{}, slot, runs).run());
  rt.handle().block_on([&]() -> runtime::Task<void> {
    // Waits on the request's instant or a wake-up, whichever comes first.
    co_await runtime::sleep(5ms);
    task.abort();
    auto ended = co_await task.join();
    CO_ASSERT_TRUE(!ended.ok());
    // The cancellation has to come out through the combined wait as the task's own error, and not
    // be taken for a wake-up that starts another turn.
    EXPECT_THAT(ended, error_testing::FailsWith<runtime::Cancelled>()) << ended.error().chain();
  });
  EXPECT_TRUE(runs.triggers.get().empty());
}

TEST(PlainRequestTest, KeepsTheEarliestInstantAndWakesOnlyWhenItMovedEarlier) {
  auto rt = make_runtime();
  rt.handle().block_on([]() -> runtime::Task<void> {
    RequestSlot<PlainRequest> slot;
    auto now = Clock::now();
    request_run(slot, now + 10s);
    request_run(slot, now + 20s);
    // Nobody was waiting when the first request came, so its wake-up must have been kept for this
    // wait to return. This also uses it up, leaving the next check to see a fresh one if there
    // were any.
    co_await slot.wakeup().notified();
    // The later request neither replaced the earlier one nor woke anyone.
    auto second = co_await (runtime::sleep(5ms) || slot.wakeup().notified());
    // Index 0 is the sleep, so the 5 ms ran out without a wake-up.
    EXPECT_EQ(second.index(), 0u);
    request_run(slot, now + 1s);
    co_await slot.wakeup().notified();
    EXPECT_EQ(slot.take(), PlainRequest(now + 1s));
    // Taking the request clears it, so the same instant cannot cause two runs.
    EXPECT_EQ(slot.take(), PlainRequest());
  });
}

}  // namespace
}  // namespace task
